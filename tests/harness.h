// The test runner's harness: the program started as a child process on pipes,
// or in a pseudo-terminal, alone or as a job under a parent that plays the
// shell; and what several files of cases share. The cases are in the
// *_test.cpp files, a subject to each, and the runner's command line in
// runner.cpp.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What starts the program, and how its lines end.
extern std::vector<std::string> command;
extern bool windows;
extern std::string newline;
// The launcher's cases run on the README's run command or on the package's
// launcher.
extern bool run_command, launcher;
// The environment entry that preloads the library that sends the program
// signals at a point of its wait (signal_at.cpp), or "".
extern std::string preload;
// Sets it from NAME=LIBRARY[:LIBRARY...], the libraries' paths as they are;
// the links it makes for them go with remove_links().
void set_preload(const std::string& given);
void remove_links();

// The processes that a case started, and that outlive their parents, are
// the runner's to take in and to end, and ctest's to end with the runner.
void become_subreaper();

// How long each kind of wait may last: the program's reaction to a line, a
// key or a signal, milliseconds natively; its slowest count, a second
// natively and more with the sanitizers; and the time to its prompt, which
// for the run command includes the build. Each wait also ends as soon as
// what it awaits can no longer come.
struct Patience {
	Clock::duration reaction, count, prompt;
};
extern Patience patience;

// Under an emulator, Wine or valgrind, the reaction and the count take ten
// times as long; builds_first is the run command.
void set_patience(bool builds_first);

// Bytes as a C string literal would spell them, for failure messages.
std::string shown(const std::string& bytes);

// The text a console's output draws on the screen, roughly: a cursor step
// to the right stands for the spaces it skips, other control sequences and
// carriage returns are dropped.
std::string drawn(const std::string& screen);

// "SIGTERM", "SIGRTMIN+1", "SIGRTMAX"
std::string signal_name(int sig);

// "exit status 0", "killed by SIGTERM", "stopped by SIGTSTP" or "still running".
std::string described(int status);

// The program with its standard streams on pipes, closed or on /dev/null.
// held_open: the bytes, and the pipe's writer stays open until the program ends.
enum class In { bytes, held_open, closed, dev_null };
enum class Out { pipe, closed, broken_pipe };

struct Outcome {
	std::string out, err;
	int status;
	// From the end of the first line written to the end of the second: for
	// the program, the time it took to read the number and judge it.
	Clock::duration between_lines{};
};

// folder: the working folder the program is started in.
Outcome run(const std::string& input, In in = In::bytes, Out out = Out::pipe,
            const std::vector<std::string>& args = {}, const char* folder = nullptr);

enum class TtyIn { terminal, pipe, dev_null };

// The session's controlling terminal: the program's own pseudo-terminal, none
// (as under setsid), or another one (as with PROG < /dev/pts/N).
enum class Controlling { this_one, none, another };

struct Start {
	TtyIn in = TtyIn::terminal; // with TtyIn::pipe the program reads 17 from a pipe
	bool out_to_pipe = false;   // standard output a pipe, read by piped()
	Controlling controlling = Controlling::this_one;
	// Signals ignored when it starts, as nohup ignores SIGHUP, or tmux
	// SIGTTOU and SIGTTIN for its shells; and signals blocked then.
	std::vector<int> ignored, blocked;
	bool as_job = false;                  // in a process group of its own under a shell
	std::vector<std::string> environment; // NAME=VALUE, for the program
	// The point and the signals' numbers for the preloaded library, as
	// "taken 22" or "taken 22 20".
	std::string signal_at;
	// What starts the program in place of the runner's command, and the
	// working folder it starts in.
	std::vector<std::string> command;
	const char* folder = nullptr;
};

// A pseudo-terminal whose slave is, unless Start says otherwise, the
// program's controlling terminal, as a console window's is. The test keeps
// the slave open too, to read and set its settings and to see what input is
// left in it. Alone, the program leads the terminal's session; as a job, a
// parent that plays the shell leads it, puts the program's group in the
// foreground, takes the foreground back when the program stops, and hands it
// on again or continues the program in the background when the test says
// so, never changing the terminal's settings.
class Terminal {
public:
	explicit Terminal(Start start = {});
	~Terminal();

	void type(const std::string& keys);
	// Types a line once the prompt's line is on the screen, as a person does.
	void answer(const std::string& line);
	// Reads what the terminal shows until it begins with screen; fails as
	// soon as what it shows differs from it.
	testing::AssertionResult shows(const std::string& screen,
	                               Clock::duration within = patience.reaction);
	// The same for standard output on a pipe.
	testing::AssertionResult piped(const std::string& output);
	// Reads until a console that draws with escape sequences of its own
	// shows text somewhere.
	testing::AssertionResult draws(const std::string& text,
	                               Clock::duration within = patience.reaction);
	// Everything it has shown, including what came after the program ended.
	std::string everything();

	// The program has taken the terminal out of canonical mode: it is in its
	// wait. Fails as soon as the program stops or ends instead.
	testing::AssertionResult in_raw_mode();
	// The terminal is out of canonical mode now.
	bool raw();
	bool still_running(std::chrono::milliseconds time);
	// The program's next stop or its end within the time, described, or
	// "still running".
	std::string next_change(Clock::duration within = patience.reaction);
	std::string end();
	// The time the program has spent on a processor so far.
	std::chrono::nanoseconds cpu_time();
	// Of the processes that hold the terminal open, but for this one and the
	// parent that plays the shell (the program, and all that its launcher
	// started): the one that runs the file so named, or 0; and each, with
	// its command line, that is still there, or still running but for
	// stopped_too, once those that are ending or stopping have had a moment,
	// or "" when there is none.
	pid_t holder_running(const std::string& file);
	std::string holding(bool stopped_too);

	// As a shell's fg and bg: continues the job in the foreground or in the background.
	void foreground();
	void background();
	// Hands the foreground to the running job, without a continue.
	void hand_over();
	// Closes the master, as a terminal window closes: the terminal hangs up,
	// and no more of it can be read or set.
	void hang_up();

	// The settings the terminal was found with, and how they differ now from those or others.
	const termios& found() const
	{
		return before;
	}
	std::string changes()
	{
		return changes_from(before);
	}
	std::string changes_from(const termios& then);
	// Sets the terminal as a shell sets its own mode.
	void set(const termios& settings);
	// Input still waiting in the terminal, that a shell would read next.
	std::string left_over();
	// The preloaded library has reached its point and sent its signals.
	testing::AssertionResult signal_sent();

	pid_t pid = 0;

private:
	int change(Clock::time_point deadline);
	bool ended();
	std::vector<pid_t> holders();
	template <class Seen, class Possible>
	testing::AssertionResult collect_until(Seen seen, Possible possible, int from,
	                                       Clock::duration within, const std::string& awaited);
	int collect(Clock::time_point deadline, int from);
	testing::AssertionResult begins_with(const std::string& expected, int from,
	                                     Clock::duration within, const char* what);
	// What has been read from the terminal or from the pipe.
	std::string& read_from(int from)
	{
		return from == output ? out : screen;
	}

	bool job;
	pid_t session = 0, shell = 0;
	int status = -1; // a wait status, once the program has ended
	int unread = -1; // a change seen while awaiting something else, for change()
	int master = -1, slave = -1, commands = -1, reports = -1, output = -1;
	termios before;
	std::string name;            // the terminal's, as /proc links to it
	std::string signal_at, mark; // the library's point and signals, and its mark's file
	std::string screen, out;
};

// What several files of cases share.

// A new folder in the working folder, removed with all it holds when the
// case ends.
struct Folder {
	Folder()
	{
		char name[] = "test-folder-XXXXXX";
		if (!mkdtemp(name))
			throw std::runtime_error(strerror(errno));
		path = std::filesystem::absolute(name);
	}
	~Folder()
	{
		std::error_code ignored;
		std::filesystem::remove_all(path, ignored);
	}
	std::filesystem::path path;
};

inline const std::string prompt = "podaj liczb\xEA ca\xB3kowit\xB9";
inline const std::string prime = "jest liczb\xB9 pierwsz\xB9";
inline const std::string not_prime = "nie jest liczb\xB9 pierwsz\xB9";

// The program's two lines for a result, as the runner's command ends them.
std::string dialogue(const std::string& result);

// What the terminal shows for a run that is given 17: the prompt, the echo of
// the typed line, and the result line, each line ended by the terminal's CRLF.
inline const std::string shown_for_17 = prompt + "\r\n" + "17\r\n" + "17" + prime + "\r\n";

template <class Base> class OnPosix : public Base {
protected:
	void SetUp() override
	{
		if (windows)
			GTEST_SKIP() << "the Windows build waits through its console";
	}
};

using PosixTerminal = OnPosix<testing::Test>;

// The program as a job of a shell, waiting for its key.
Start job();

std::string stopped_by(int sig);

// The job given 17 reaches its wait, and sig stops it there.
testing::AssertionResult stopped_in_wait(Terminal& t, int sig);

// In its wait, or continued into it, the program holds the terminal, and
// one key ends the wait.
void expect_key_ends_wait(Terminal& t, const std::string& screen);

// A test's name, from a signal's.
std::string param_name(const testing::TestParamInfo<int>& info);

// The settings of a shell's line editor.
termios line_editor(const Terminal& t);

// Stops the waiting job, sets the terminal as a shell's line editor does and
// continues the job in the background. The editor's settings, to compare.
termios continue_in_background(Terminal& t);

// SIGTTOU and SIGTTIN ignored, as after a shell's trap '' TTOU TTIN, or
// SIGTTOU blocked: nothing stops the job continued in the background, and
// there it must leave the terminal and the keys typed at the shell alone.
Start job_ignoring_stops(bool blocked = false);

// Idle there, the program looks for the foreground every tenth of a second:
// a hundredth of the time on a processor at most, even under an emulator.
termios run_on_in_background(Terminal& t);
