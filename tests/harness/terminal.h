// The program on a pseudo-terminal, alone or as a job under a parent that
// plays the shell, and what the terminal shows, how it is set and who holds
// it; every step is kept, and a case that fails ends with the last of them.
#pragma once

#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

// Standard input: the terminal, a pipe with 17 in it, a pipe left open and
// empty, so that the program waits at its prompt, a file with 17 in it, or
// /dev/null.
enum class TtyIn { terminal, pipe, empty_pipe, file, dev_null };

// The session's controlling terminal: the program's own pseudo-terminal, none
// (as under setsid), or another one (as with PROG < /dev/pts/N).
enum class Controlling { this_one, none, another };
void PrintTo(Controlling controlling, std::ostream* os);

struct Start {
	TtyIn in = TtyIn::terminal;
	bool out_to_pipe = false; // standard output a pipe, read by piped()
	Controlling controlling = Controlling::this_one;
	// Signals ignored when it starts, as nohup ignores SIGHUP, or tmux
	// SIGTTOU and SIGTTIN for its shells; and signals blocked then.
	std::vector<int> ignored, blocked;
	bool as_job = false;                  // in a process group of its own under a shell
	std::vector<std::string> environment; // NAME=VALUE, for the program
	// The point and the signals' numbers for the preloaded library, as
	// "taken 22" or "taken 22 20", or "giving-back hold".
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
// foreground, takes the foreground back the moment the program stops or
// ends, as dash does, and hands it on again or continues the program in the
// background when the test says so, never changing the terminal's
// settings. A command that cannot start throws, naming it and the reason.
class Terminal {
public:
	explicit Terminal(Start start = {});
	~Terminal();

	void type(const std::string& keys);
	// Types a line once the prompt's line is on the screen, as a person does.
	[[nodiscard]] testing::AssertionResult answer(const std::string& line);
	// Signals from outside, to the program or to its job's process group.
	void send(int sig);
	void send_to_job(int sig);
	// Reads what the terminal shows until it begins with screen; fails as
	// soon as what it shows differs from it.
	[[nodiscard]] testing::AssertionResult shows(const std::string& screen,
	                                             Clock::duration within = patience.reaction);
	// The same for standard output on a pipe.
	[[nodiscard]] testing::AssertionResult piped(const std::string& output);
	// Reads until a console that draws with escape sequences of its own
	// shows text somewhere.
	[[nodiscard]] testing::AssertionResult draws(const std::string& text,
	                                             Clock::duration within = patience.reaction);
	// Everything it has shown, including what came after the program ended.
	std::string everything();

	// The program has put the terminal in its raw mode: it is in its wait.
	// Fails as soon as the program stops or ends instead, naming each
	// setting of that mode that differs.
	[[nodiscard]] testing::AssertionResult in_raw_mode();
	// The terminal is in the program's raw mode now: no ICANON, ECHO, ISIG
	// nor IXON, VMIN 1 and VTIME 0.
	bool raw();
	// Each of those settings as it differs now, as "ECHO on, VMIN 0", or "".
	std::string unlike_raw();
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
	[[nodiscard]] testing::AssertionResult signal_sent();

	// The steps so far, the last ones last, with the milliseconds since the
	// terminal was opened.
	std::string last_steps(size_t count = 10) const;

	pid_t pid = 0;

private:
	void step(const std::string& what);
	testing::AssertionResult stepped(testing::AssertionResult result, const std::string& what);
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
	int master = -1, slave = -1, commands = -1, reports = -1, output = -1, feeding = -1;
	termios before;
	std::string name;            // the terminal's, as /proc links to it
	std::string signal_at, mark; // the library's point and signals, and its mark's file
	std::string screen, out;
	Clock::time_point opened = Clock::now();
	std::vector<std::pair<Clock::time_point, std::string>> steps;
};
