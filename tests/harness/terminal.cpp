// The program on a pseudo-terminal, alone or as a job under a parent that
// plays the shell.
#include "terminal.h"

#include "processes.h"
#include "text.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <utility>

// In the child: the program on the terminal, or its input on a pipe or
// /dev/null, or its output on a pipe.
[[noreturn]] static void start_program(int slave, int feed, int output, int report,
                                       const Start& start)
{
	// The copies that dup2 makes lack the close-on-exec flag that slave has, so 0, 1 and 2 outlive
	// the exec while slave itself closes there. The redirections below replace only 0 or 1, so
	// standard error stays on the terminal.
	for (int fd = 0; fd < 3; fd++)
		dup2(slave, fd);
	if (start.in == TtyIn::pipe || start.in == TtyIn::empty_pipe)
		dup2(feed, 0);
	if (start.in == TtyIn::file) {
		std::string name = temporary_folder() + "/prime-input-XXXXXX";
		const int file = mkstemp(name.data());
		(void)!write(file, "17\n", 3);
		// The write left the offset at 3, where the program would read an end of file at once.
		lseek(file, 0, SEEK_SET);
		// The file has no name from here on and lives as long as a descriptor refers to it, so
		// nobody has to remove it later.
		unlink(name.c_str());
		dup2(file, 0);
	}
	if (start.in == TtyIn::dev_null)
		dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
	if (start.out_to_pipe)
		dup2(output, 1);
	for (const std::string& entry : start.environment) {
		// The first = divides an entry, so A=b=c sets A to b=c. An entry must hold one. The value
		// replaces an inherited one of the same name.
		const size_t is = entry.find('=');
		setenv(entry.substr(0, is).c_str(), entry.substr(is + 1).c_str(), 1);
	}
	if (start.folder && chdir(start.folder) != 0)
		_exit(126);
	exec_command(start.command.empty() ? program_command : start.command, report, start.ignored,
	             start.blocked);
}

// The parent that plays the shell: it reports the program's pid, then each
// stop and the end as a wait status, taking the terminal's foreground back
// the moment it sees them, as dash does; on the word 'f' or 'b' it
// continues the program in the foreground or in the background, and on 'h'
// hands the foreground over without a continue. It stays, as a shell does,
// until the test is done.
[[noreturn]] static void play_shell(int slave, int feed, int output, int report, int commands,
                                    int reports, const Start& start)
{
	// A shell ignores SIGTTOU, to hand the foreground on from the background;
	// this one ignores SIGHUP too, to report the job's end after a hang-up.
	signal(SIGTTOU, SIG_IGN);
	signal(SIGHUP, SIG_IGN);
	// The fork comes after SIGTTOU is ignored, and the child inherits that. It calls tcsetpgrp
	// from a group that is still in the background, which would otherwise stop it before the
	// program starts.
	pid_t job = fork();
	if (job == 0) {
		setpgid(0, 0);
		tcsetpgrp(slave, getpgrp());
		start_program(slave, feed, output, report, start);
	}
	// The shell never execs, so close-on-exec would not close its copy of the report's writer.
	close(report);
	// Parent and child both make the group and put it in the foreground, so it does not matter
	// which of them runs first.
	setpgid(job, job);
	tcsetpgrp(slave, job);
	(void)!write(reports, &job, sizeof job);
	// Set once the job has been reaped; from then on its pid must be neither waited for nor
	// signalled.
	bool ended = false;
	for (;;) {
		int status;
		// WUNTRACED reports stops as well as the end, and WNOHANG returns 0 while there is nothing
		// new, so that the loop also gets to the test's words.
		if (!ended && waitpid(job, &status, WNOHANG | WUNTRACED) == job) {
			// The terminal comes back first, as a shell takes it back.
			tcsetpgrp(slave, getpgrp());
			(void)!write(reports, &status, sizeof status);
			ended = !WIFSTOPPED(status);
		}
		pollfd word = { commands, POLLIN, 0 };
		// These 5 ms are also the pace of the loop: a stop or an end is looked for again after
		// that time if no word comes.
		if (poll(&word, 1, 5) <= 0)
			continue;
		char c;
		// A read of 0 bytes means that the test has closed its end of the pipe, in the destructor
		// or by ending itself. The job's whole group is killed then, and the shell leaves.
		if (read(commands, &c, 1) != 1) {
			kill(-job, SIGKILL);
			_exit(0);
		}
		if (ended)
			continue;
		// The foreground goes over before SIGCONT, so that the job wakes up already in it; the
		// other way round it could touch the terminal from the background and be stopped again. So
		// f takes both steps, b only the signal and h only the foreground.
		if (c == 'f' || c == 'h')
			tcsetpgrp(slave, job);
		if (c != 'h')
			kill(-job, SIGCONT);
	}
}

Terminal::Terminal(Start start) : job(start.as_job), signal_at(start.signal_at)
{
	// The mark's file is made here, empty, and signal_sent() takes an empty mark to mean that the
	// point is not reached yet.
	if (!signal_at.empty()) {
		std::string made = temporary_folder() + "/signal-mark-XXXXXX";
		const int fd = mkstemp(made.data());
		if (fd < 0)
			throw std::runtime_error(made + ": " + strerror(errno));
		close(fd);
		mark = made;
	}
	int feed[2], to_shell[2], from_shell[2], piped_out[2];
	if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 ||
	    pipe2(feed, O_CLOEXEC) != 0 || pipe2(to_shell, O_CLOEXEC) != 0 ||
	    pipe2(from_shell, O_CLOEXEC) != 0 || pipe2(piped_out, O_CLOEXEC) != 0)
		throw std::runtime_error(strerror(errno));
	// openpty takes no close-on-exec flag, as pipe2 does, so both ends get theirs here, before the
	// fork.
	fcntl(master, F_SETFD, FD_CLOEXEC);
	fcntl(slave, F_SETFD, FD_CLOEXEC);
	// Read before the fork, while no program can have changed the settings; changes() compares
	// with these.
	tcgetattr(slave, &before);
	name = ttyname(slave);
	StartReport report;
	pid_t child = fork();
	// The child calls setsid, so its pid is also the number of the session that is ended at the
	// close.
	session = child;
	if (child == 0) {
		// The child drops the test's ends. With a copy of to_shell[1] the shell would never see
		// its commands end, and with one of feed[1] a program reading the pipe would never see the
		// end of its input.
		close(master);
		close(feed[1]);
		close(to_shell[1]);
		close(from_shell[0]);
		// A new session has no controlling terminal, and its leader may take one with TIOCSCTTY.
		// For Controlling::none neither ioctl below is made, and it stays without.
		setsid();
		if (!signal_at.empty()) {
			setenv("SIGNAL_AT", signal_at.c_str(), 1);
			setenv("SIGNAL_MARK", mark.c_str(), 1);
			putenv(preload.data());
		}
		int other_master, other_slave;
		if (start.controlling == Controlling::this_one)
			ioctl(slave, TIOCSCTTY, 0);
		if (start.controlling == Controlling::another &&
		    openpty(&other_master, &other_slave, nullptr, nullptr, nullptr) == 0)
			ioctl(other_slave, TIOCSCTTY, 0);
		if (job)
			play_shell(slave, feed[0], piped_out[1], report.writer, to_shell[0],
			           from_shell[1], start);
		start_program(slave, feed[0], piped_out[1], report.writer, start);
	}
	// The test drops the child's ends in turn, so that a read from reports or output comes to an
	// end when the last writer has gone, and does not wait for the test itself.
	close(feed[0]);
	close(to_shell[0]);
	close(from_shell[1]);
	close(piped_out[1]);
	output = piped_out[0];
	commands = to_shell[1];
	reports = from_shell[0];
	if (start.in == TtyIn::pipe)
		(void)!write(feed[1], "17\n", 3);
	// Kept open, the writer makes the program wait for input that does not come, until the
	// destructor closes it. In the other cases the close gives the end of input, for TtyIn::pipe
	// after the 17.
	if (start.in == TtyIn::empty_pipe)
		feeding = feed[1];
	else
		close(feed[1]);
	if (!job) {
		pid = child;
	} else {
		shell = child;
		// The shell's first message is the job's pid, and it has to be taken out here: change()
		// reads what follows on the same pipe as wait statuses. A short read means that the shell
		// has gone, and the 0 leads to the throw below.
		if (read(reports, &pid, sizeof pid) != sizeof pid)
			pid = 0;
	}
	// No destructor runs for an object whose constructor throws, so the processes, descriptors and
	// mark are cleared away here by hand.
	if (const std::string why = report.reason(); !why.empty() || pid == 0) {
		kill(child, SIGKILL);
		end_session(session);
		waitpid(child, nullptr, 0);
		close(reports);
		close(output);
		close(commands);
		close(master);
		close(slave);
		if (!mark.empty())
			unlink(mark.c_str());
		throw std::runtime_error(why.empty() ? "the shell did not start the program" : why);
	}
	step("started " + literal((start.command.empty() ? program_command : start.command)[0]) +
	     (job ? " as a job" : ""));
}

Terminal::~Terminal()
{
	// This comes before the kill, so that the screen is printed as the program left it by itself.
	// HasFailure() speaks of the whole running case, not of this terminal alone.
	if (testing::Test::HasFailure())
		std::cout << "The terminal's last steps, in ms since it was opened:\n"
		          << last_steps() << "and it shows " << literal(everything()) << "\n";
	// A status other than -1 means that the end has been taken in, and the pid may belong to
	// another process by now.
	if (status == -1)
		kill(pid, SIGKILL);
	if (job) {
		// The close is what ends the shell: it reads 0 bytes, kills the job's group and exits.
		// Waiting for it first would never end.
		close(commands);
		waitpid(shell, nullptr, 0);
	} else if (status == -1) {
		waitpid(pid, nullptr, 0);
	}
	end_session(session);
	close(reports);
	close(output);
	if (feeding >= 0)
		close(feeding);
	// hang_up() may have closed it already and left -1.
	if (master >= 0)
		close(master);
	close(slave);
	if (!mark.empty())
		unlink(mark.c_str());
}

void Terminal::step(const std::string& what)
{
	steps.emplace_back(Clock::now(), what);
}

testing::AssertionResult Terminal::stepped(testing::AssertionResult result, const std::string& what)
{
	// A step reads as "raw mode: yes" or "raw mode: no, " with the failure's message. The result
	// itself goes back unchanged, so that callers can return it directly.
	step(what + (result ? ": yes" : std::string(": no, ") + result.message()));
	return result;
}

std::string Terminal::last_steps(size_t count) const
{
	std::string all;
	// The sizes are unsigned, so they are compared before the subtraction: 12 steps and a count of
	// 10 start at 2, while 3 steps start at 0, where 3 - 10 would wrap round to a huge index.
	for (size_t i = steps.size() > count ? steps.size() - count : 0; i < steps.size(); i++) {
		const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
		        steps[i].first - opened);
		all += "  " + std::to_string(ms.count()) + " ms: " + steps[i].second + "\n";
	}
	return all;
}

void Terminal::type(const std::string& keys)
{
	step("typed " + literal(keys));
	(void)!write(master, keys.data(), keys.size());
}

testing::AssertionResult Terminal::answer(const std::string& line)
{
	// Any text may come before the line's end, so only the time, the program's end or a closed
	// stream makes this fail. A line that is on the screen already is accepted at once.
	const auto prompted =
	        collect_until([&] { return screen.find("\r\n") != std::string::npos; },
	                      [] { return true; }, master, patience.prompt, "a line");
	if (!prompted)
		return stepped(prompted, "a line on the screen, to answer");
	type(line);
	return prompted;
}

void Terminal::send(int sig)
{
	step("sent " + signal_name(sig) + " to the program");
	kill(pid, sig);
}

void Terminal::send_to_job(int sig)
{
	step("sent " + signal_name(sig) + " to the job's process group");
	// The group's number is the program's pid: as a job it leads the group made with setpgid, and
	// alone it leads the one that came with setsid.
	kill(-pid, sig);
}

// What came is a start of what is awaited, or begins with it.
static bool may_become(const std::string& came, const std::string& awaited)
{
	// Each string is cut to the other's length and the cuts are compared. Awaiting "17\r\n", "17"
	// may still become it, "17\r\n" with more behind it has, and "18" never will. Nothing read yet
	// is a start of anything.
	return awaited.compare(0, came.size(), came, 0, awaited.size()) == 0;
}

testing::AssertionResult Terminal::shows(const std::string& expected, Clock::duration within)
{
	return stepped(begins_with(expected, master, within, "the screen "),
	               "the screen begins with " + literal(expected));
}

testing::AssertionResult Terminal::piped(const std::string& expected)
{
	return stepped(begins_with(expected, output, patience.reaction, "the output "),
	               "the output begins with " + literal(expected));
}

testing::AssertionResult Terminal::begins_with(const std::string& expected, int from,
                                               Clock::duration within, const char* what)
{
	// A reference, so that both conditions see what each further read appends.
	const std::string& came = read_from(from);
	return collect_until([&] { return came.compare(0, expected.size(), expected) == 0; },
	                     [&] { return may_become(came, expected); }, from, within,
	                     what + literal(expected));
}

testing::AssertionResult Terminal::draws(const std::string& text, Clock::duration within)
{
	return stepped(collect_until([&] { return drawn(screen).find(text) != std::string::npos; },
	                             [] { return true; }, master, within,
	                             "a drawing of " + literal(text)),
	               "the console draws " + literal(text));
}

std::string Terminal::everything()
{
	// Each piece that arrives starts a new 200 ms, so this ends after that long a silence or when
	// the stream closes. After hang_up() master is -1, which poll passes over, and the text read
	// before is returned.
	while (collect(Clock::now() + 200ms, master) > 0)
		;
	return screen;
}

std::string Terminal::unlike_raw()
{
	termios now;
	// Settings that cannot be read, as after a hang-up, give a text and not "", so raw() is false
	// then.
	if (tcgetattr(slave, &now) != 0)
		return std::string("its settings unread: ") + strerror(errno);
	std::string differ;
	const auto add = [&](bool differs, const std::string& what) {
		if (differs)
			differ += (differ.empty() ? "" : ", ") + what;
	};
	add(now.c_lflag & ICANON, "ICANON on");
	add(now.c_lflag & ECHO, "ECHO on");
	add(now.c_lflag & ISIG, "ISIG on");
	add(now.c_iflag & IXON, "IXON on");
	add(now.c_cc[VMIN] != 1, "VMIN " + std::to_string(now.c_cc[VMIN]));
	add(now.c_cc[VTIME] != 0, "VTIME " + std::to_string(now.c_cc[VTIME]));
	return differ;
}

bool Terminal::raw()
{
	return unlike_raw().empty();
}

testing::AssertionResult Terminal::in_raw_mode()
{
	const auto deadline = Clock::now() + patience.reaction;
	for (;;) {
		if (raw())
			return stepped(testing::AssertionSuccess(), "raw mode");
		// A deadline of now looks without waiting. What it finds is kept in unread for the next
		// call of change(); otherwise a stop noticed here would be lost to next_change().
		if (unread == -1)
			unread = change(Clock::now());
		if (unread != -1 || Clock::now() >= deadline)
			break;
		std::this_thread::sleep_for(5ms);
	}
	return stepped(
	        testing::AssertionFailure()
	                << "awaited raw mode, the wait for a key; the terminal differs from it "
	                << "in " << unlike_raw() << "; the program: " << described(unread)
	                << "; the screen: " << literal(everything()),
	        "raw mode");
}

// The program has ended, its end not yet taken in. As a job it is gone
// once its shell has taken its end in.
bool Terminal::ended()
{
	if (status != -1)
		return true;
	// The job is the shell's child and not the test's, so waitid cannot be asked about it.
	if (job)
		return gone(pid);
	// WNOWAIT leaves the end to be taken in by change(). waitid also returns 0 when nothing has
	// ended, and then only si_pid, still 0, tells the difference.
	siginfo_t info = {};
	return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// The program's next stop or end by the deadline, as a wait status; -1 if
// none came. An end is kept for end().
int Terminal::change(Clock::time_point deadline)
{
	// A kept change is handed out once. An end is in status as well, so later calls return it
	// again without waiting.
	if (unread != -1)
		return std::exchange(unread, -1);
	if (status != -1)
		return status;
	int next = -1;
	if (!job) {
		next = wait_until(pid, deadline);
	} else {
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		        deadline - Clock::now());
		pollfd report = { reports, POLLIN, 0 };
		// A deadline in the past gives 0 here, since poll takes a negative time as no limit at
		// all.
		if (poll(&report, 1, int(std::max<decltype(left.count())>(left.count(), 0))) > 0 &&
		    read(reports, &next, sizeof next) != sizeof next)
			next = -2;
	}
	// The -2 of a shell that has gone does not count as a stop, so it is stored as an end too, and
	// nothing waits on the closed pipe again.
	if (next != -1 && !WIFSTOPPED(next))
		status = next;
	return next;
}

bool Terminal::still_running(std::chrono::milliseconds time)
{
	// A stop found here is used up: next_change() will not return it again.
	const int changed = change(Clock::now() + time);
	step("after " + std::to_string(time.count()) + " ms: " + described(changed));
	return changed == -1;
}

std::string Terminal::next_change(Clock::duration within)
{
	const std::string next = described(change(Clock::now() + within));
	step("next change: " + next);
	return next;
}

std::string Terminal::end()
{
	const auto deadline = Clock::now() + patience.reaction;
	// Stops are passed over, since they leave status at -1, and all the rounds share one deadline.
	while (status == -1 && change(deadline) != -1)
		;
	step("the end: " + described(status));
	return described(status);
}

// The word is only put in the pipe, and the shell acts on it in its next round, so a case has to
// await the effect. There must be a shell to read it: this and the next two are for a Terminal
// started as a job.
void Terminal::foreground()
{
	step("fg");
	(void)!write(commands, "f", 1);
}

void Terminal::background()
{
	step("bg");
	(void)!write(commands, "b", 1);
}

void Terminal::hand_over()
{
	step("handed the foreground over");
	(void)!write(commands, "h", 1);
}

void Terminal::hang_up()
{
	step("hung up");
	// The test's slave stays open, but the child closed its copy of the master, so this close
	// hangs the terminal up.
	close(master);
	master = -1;
}

// The first field of the kernel's scheduler statistics, in nanoseconds.
std::chrono::nanoseconds Terminal::cpu_time()
{
	// The result is -1 ns when the file cannot be opened or read, as for a process that is gone.
	FILE* stats = fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
	long long ns = -1;
	if (stats) {
		if (fscanf(stats, "%lld", &ns) != 1)
			ns = -1;
		fclose(stats);
	}
	return std::chrono::nanoseconds(ns);
}

std::vector<pid_t> Terminal::holders()
{
	namespace fs = std::filesystem;
	std::vector<pid_t> found;
	std::error_code ignored;
	for (pid_t holder : processes()) {
		// Without a job shell is 0, which is no process's pid, and only the test itself is left
		// out.
		if (holder == getpid() || holder == shell)
			continue;
		const fs::path fds = "/proc/" + std::to_string(holder) + "/fd";
		// A process may end during the walk or belong to another user; with the error code its
		// folder then counts as empty and opening it does not throw.
		for (const auto& fd : fs::directory_iterator(fds, ignored))
			if (fs::read_symlink(fd.path(), ignored) == name) {
				found.push_back(holder);
				// A program has the terminal open several times, as 0, 1 and 2, but is listed
				// once.
				break;
			}
	}
	return found;
}

pid_t Terminal::holder_running(const std::string& file)
{
	std::error_code ignored;
	for (pid_t holder : holders()) {
		const auto exe = std::filesystem::path("/proc") / std::to_string(holder) / "exe";
		if (std::filesystem::read_symlink(exe, ignored).filename() == file)
			return holder;
	}
	return 0;
}

static bool stopped(pid_t process)
{
	return stat_of(process).state == 'T';
}

std::string Terminal::holding(bool stopped_too)
{
	const auto deadline = Clock::now() + patience.reaction;
	std::vector<pid_t> left;
	for (;;) {
		// The list is made anew in each round, so processes that end or stop meanwhile drop out.
		// What is left at the deadline is what the case gets to see.
		left = holders();
		if (!stopped_too)
			left.erase(std::remove_if(left.begin(), left.end(), stopped), left.end());
		if (left.empty() || Clock::now() >= deadline)
			break;
		std::this_thread::sleep_for(50ms);
	}
	std::string all;
	for (pid_t holder : left) {
		std::string line = from_proc(holder, "cmdline");
		// The kernel ends each argument with a null character, so process 42 running sleep 5 is
		// given as "42 sleep 5 ; ".
		std::replace(line.begin(), line.end(), '\0', ' ');
		all += std::to_string(holder) + " " + line + "; ";
	}
	return all;
}

// A flag or a control character, and its name.
#define NAMED(what)                                                                                \
	{                                                                                          \
		what, #what                                                                        \
	}

// The bits of one of a terminal's flag words, by name: each that differs,
// as "ECHO off", a field of several bits as "CSIZE changed", and any other
// as a number.
struct Bit {
	tcflag_t mask;
	const char* name;
};

static void flags_differ(std::string& d, const char* word, tcflag_t then, tcflag_t now,
                         std::initializer_list<Bit> bits)
{
	// Only the bits that differ. Each name takes its own away below, so what remains after the
	// loop has no name in the list.
	tcflag_t left = then ^ now;
	std::string said;
	const auto say = [&](const std::string& what) {
		said += (said.empty() ? "" : ", ") + what;
	};
	for (const Bit& b : bits) {
		if (!(left & b.mask))
			continue;
		// Taking 1 from a mask and combining the two clears its lowest set bit, so something
		// remains only if the mask has several. ECHO, a single bit, gives 0 and is said to be on
		// or off; CSIZE, two bits wide, is only said to have changed.
		const bool field = (b.mask & (b.mask - 1)) != 0;
		say(std::string(b.name) + (field ? " changed" : now & b.mask ? " on" : " off"));
		left &= ~b.mask;
	}
	if (left) {
		char others[64];
		snprintf(others, sizeof others, "bits %#lx -> %#lx", (unsigned long)(then & left),
		         (unsigned long)(now & left));
		say(others);
	}
	if (!said.empty())
		d += std::string(word) + ": " + said + "; ";
}

// A speed in bauds, as stty gives it.
static std::string bauds(speed_t speed)
{
	// A speed_t is a code and need not be the number of bauds, hence the table; a code that is not
	// in it is given as a number.
	static const std::pair<speed_t, const char*> speeds[] = {
		{ B0, "0" },           { B300, "300" },       { B1200, "1200" },
		{ B2400, "2400" },     { B4800, "4800" },     { B9600, "9600" },
		{ B19200, "19200" },   { B38400, "38400" },   { B57600, "57600" },
		{ B115200, "115200" }, { B230400, "230400" },
	};
	for (const auto& [code, name] : speeds)
		if (code == speed)
			return name;
	return "code " + std::to_string(speed);
}

std::string Terminal::changes_from(const termios& then)
{
	termios now;
	tcgetattr(slave, &now);
	std::string d;
	flags_differ(d, "c_iflag", then.c_iflag, now.c_iflag,
	             { NAMED(IGNBRK), NAMED(BRKINT), NAMED(IGNPAR), NAMED(PARMRK), NAMED(INPCK),
	               NAMED(ISTRIP), NAMED(INLCR), NAMED(IGNCR), NAMED(ICRNL), NAMED(IXON),
	               NAMED(IXANY), NAMED(IXOFF), NAMED(IMAXBEL), NAMED(IUTF8) });
	flags_differ(d, "c_oflag", then.c_oflag, now.c_oflag,
	             { NAMED(OPOST), NAMED(ONLCR), NAMED(OCRNL), NAMED(ONOCR), NAMED(ONLRET),
	               NAMED(OFILL), NAMED(OFDEL) });
	// The speed's bits are told apart below.
	const tcflag_t speed = CBAUD | CBAUDEX;
	// Left in, a changed speed would be told twice, here as bare bits and at the end in bauds.
	flags_differ(d, "c_cflag", then.c_cflag & ~speed, now.c_cflag & ~speed,
	             { NAMED(CSIZE), NAMED(CSTOPB), NAMED(CREAD), NAMED(PARENB), NAMED(PARODD),
	               NAMED(HUPCL), NAMED(CLOCAL), NAMED(CRTSCTS) });
	flags_differ(d, "c_lflag", then.c_lflag, now.c_lflag,
	             { NAMED(ISIG), NAMED(ICANON), NAMED(ECHO), NAMED(ECHOE), NAMED(ECHOK),
	               NAMED(ECHONL), NAMED(NOFLSH), NAMED(TOSTOP), NAMED(ECHOCTL), NAMED(ECHOPRT),
	               NAMED(ECHOKE), NAMED(FLUSHO), NAMED(PENDIN), NAMED(IEXTEN),
	               NAMED(EXTPROC) });
	static const std::pair<int, const char*> characters[] = {
		NAMED(VINTR),  NAMED(VQUIT), NAMED(VERASE),   NAMED(VKILL),    NAMED(VEOF),
		NAMED(VTIME),  NAMED(VMIN),  NAMED(VSWTC),    NAMED(VSTART),   NAMED(VSTOP),
		NAMED(VSUSP),  NAMED(VEOL),  NAMED(VREPRINT), NAMED(VDISCARD), NAMED(VWERASE),
		NAMED(VLNEXT), NAMED(VEOL2),
	};
	for (const auto& [i, name] : characters)
		if (then.c_cc[i] != now.c_cc[i])
			d += std::string(name) + " " + std::to_string(then.c_cc[i]) + " -> " +
			     std::to_string(now.c_cc[i]) + "; ";
	if (cfgetispeed(&then) != cfgetispeed(&now) || cfgetospeed(&then) != cfgetospeed(&now))
		d += "speed " + bauds(cfgetospeed(&then)) + " -> " + bauds(cfgetospeed(&now)) +
		     "; ";
	return d;
}
#undef NAMED

void Terminal::set(const termios& settings)
{
	step("set the terminal's modes");
	// TCSANOW changes the modes at once and discards no waiting input, which left_over() may still
	// be asked for.
	tcsetattr(slave, TCSANOW, &settings);
}

std::string Terminal::left_over()
{
	termios saved, peek;
	tcgetattr(slave, &saved);
	peek = saved;
	// With ICANON on, a read gives only finished lines, and keys typed without Enter would stay
	// unseen. VMIN and VTIME of 0 make a read return 0 when nothing waits, which ends the loop
	// below.
	peek.c_lflag &= ~tcflag_t(ICANON);
	peek.c_cc[VMIN] = 0;
	peek.c_cc[VTIME] = 0;
	tcsetattr(slave, TCSANOW, &peek);
	std::string rest;
	char buf[64];
	ssize_t n;
	// Reading takes the input out of the terminal, so a second call finds only what was typed
	// since.
	while ((n = read(slave, buf, sizeof buf)) > 0)
		rest.append(buf, size_t(n));
	tcsetattr(slave, TCSANOW, &saved);
	return rest;
}

testing::AssertionResult Terminal::signal_sent()
{
	const auto deadline = Clock::now() + patience.reaction;
	std::string marked;
	for (;;) {
		// An end seen before the mark is read leaves no mark still to come.
		const bool over = ended();
		std::ifstream file(mark);
		marked.assign(std::istreambuf_iterator<char>(file), {});
		if (marked == signal_at)
			return stepped(testing::AssertionSuccess(),
			               "the library's " + literal(signal_at));
		// A mark with other words in it fails at once, without waiting for the deadline.
		if (!marked.empty() || over || Clock::now() >= deadline)
			break;
		std::this_thread::sleep_for(5ms);
	}
	return stepped(testing::AssertionFailure()
	                       << "the preloaded library did not reach " << literal(signal_at)
	                       << " (" << preload << "): its mark "
	                       << (marked.empty() ? "is empty" : "says " + literal(marked)),
	               "the library's " + literal(signal_at));
}

// Reads until seen, or until it can no longer be: what came rules it out,
// the program has ended and written all it did, the stream has closed, or the
// time is up.
template <class Seen, class Possible>
testing::AssertionResult Terminal::collect_until(Seen seen, Possible possible, int from,
                                                 Clock::duration within, const std::string& awaited)
{
	const auto deadline = Clock::now() + within;
	const char* why = nullptr;
	// What has been read before is looked at first, so a condition that holds already succeeds
	// without a read.
	while (!why && !seen()) {
		// Asked before the read and not after it: a program that ends in between gets another
		// round, and its last output is still collected.
		const bool over = ended();
		if (!possible()) {
			why = "what came differs";
		} else if (Clock::now() >= deadline) {
			why = "the time was up";
		} else {
			// Once the program has ended, only what it wrote before may come.
			const int got = collect(
			        std::min(deadline, Clock::now() + (over ? 200ms : 50ms)), from);
			if (got < 0)
				why = "the stream closed";
			else if (got == 0 && over)
				why = "the program ended";
		}
	}
	if (!why)
		return testing::AssertionSuccess();
	return testing::AssertionFailure()
	       << "awaited " << awaited << " within "
	       << std::chrono::duration_cast<std::chrono::seconds>(within).count() << " s; " << why
	       << ", and came " << literal(read_from(from));
}

// 1 once something is read, 0 when nothing came by the deadline, -1 when the
// stream has closed.
int Terminal::collect(Clock::time_point deadline, int from)
{
	const auto left =
	        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
	pollfd p = { from, POLLIN, 0 };
	// Less than a whole millisecond counts as no time left. A single read follows, of at most 4096
	// bytes, so callers repeat the call.
	if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
		return 0;
	char buf[4096];
	ssize_t n = read(from, buf, sizeof buf);
	// A pipe gives 0 once its last writer has gone. The terminal does not close in this way while
	// the test holds the slave, so there the program's end is noticed through ended().
	if (n <= 0)
		return -1;
	read_from(from).append(buf, size_t(n));
	return 1;
}

// GoogleTest finds this function by its name and the argument's type when it prints such a value.
void PrintTo(Controlling controlling, std::ostream* os)
{
	*os << (controlling == Controlling::this_one ? "its own terminal"
	        : controlling == Controlling::none   ? "no controlling terminal"
	                                             : "another's controlling terminal");
}
