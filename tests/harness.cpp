#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

std::vector<std::string> command;
bool windows = false;
std::string newline = "\n";
std::string preload;
bool run_command = false, launcher = false;
Patience patience;
static std::filesystem::path links;

void set_patience(bool builds_first)
{
	const std::string starter = command[0].substr(command[0].rfind('/') + 1);
	int slowness = 1;
	for (const char* slow : { "qemu", "wine", "valgrind" })
		if (starter.rfind(slow, 0) == 0)
			slowness = 10;
	patience.reaction = 4s * slowness;
	patience.count = 60s * slowness;
	patience.prompt = builds_first ? 300s : patience.reaction;
}

std::string shown(const std::string& bytes)
{
	std::string s = "\"";
	for (unsigned char c : bytes) {
		if (c == '\n')
			s += "\\n";
		else if (c == '\r')
			s += "\\r";
		else if (c == '"' || c == '\\')
			s += { '\\', char(c) };
		else if (c >= 0x20 && c < 0x7f)
			s += char(c);
		else {
			char hex[8];
			snprintf(hex, sizeof hex, "\\x%02X", c);
			s += hex;
		}
	}
	return s + "\"";
}

std::string drawn(const std::string& screen)
{
	std::string text;
	for (size_t i = 0; i < screen.size(); i++) {
		if (screen[i] == '\r')
			continue;
		if (screen.compare(i, 2, "\x1b[") != 0) {
			text += screen[i];
			continue;
		}
		size_t end = screen.find_first_not_of("0123456789;?", i + 2);
		if (end == std::string::npos)
			break;
		if (screen[end] == 'C')
			text.append(end > i + 2 ? std::stoul(screen.substr(i + 2, end - i - 2)) : 1,
			            ' ');
		i = end;
	}
	return text;
}

std::string signal_name(int sig)
{
	if (const char* abbrev = sigabbrev_np(sig))
		return std::string("SIG") + abbrev;
	if (sig == SIGRTMAX)
		return "SIGRTMAX";
	if (sig == SIGRTMIN)
		return "SIGRTMIN";
	if (sig > SIGRTMIN && sig < SIGRTMAX)
		return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
	return "signal " + std::to_string(sig);
}

std::string described(int status)
{
	if (status == -1)
		return "still running";
	if (WIFEXITED(status))
		return "exit status " + std::to_string(WEXITSTATUS(status));
	if (WIFSIGNALED(status))
		return "killed by " + signal_name(WTERMSIG(status));
	if (WIFSTOPPED(status))
		return "stopped by " + signal_name(WSTOPSIG(status));
	return "wait status " + std::to_string(status);
}

void set_preload(const std::string& given)
{
	// The loader splits LD_PRELOAD at spaces as well as colons, so each
	// library is named by a link from a folder whose path has neither.
	char made[] = "/tmp/prime-test-XXXXXX";
	if (!mkdtemp(made))
		throw std::runtime_error(strerror(errno));
	links = made;
	const size_t value = given.rfind('=') + 1;
	preload = given.substr(0, value);
	std::istringstream libraries(given.substr(value));
	for (std::string library; std::getline(libraries, library, ':');) {
		const auto link = links / std::filesystem::path(library).filename();
		std::filesystem::create_symlink(library, link);
		preload += (preload.size() > value ? ":" : "") + link.string();
	}
}

void become_subreaper()
{
	prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void remove_links()
{
	if (!links.empty())
		std::filesystem::remove_all(links);
}

// /proc/PID/WHAT, whole, or what could be read of it before the process
// went.
static std::string from_proc(pid_t process, const char* what)
{
	std::string all;
	const std::string path = "/proc/" + std::to_string(process) + "/" + what;
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return all;
	char buf[4096];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		all.append(buf, size_t(n));
	close(fd);
	return all;
}

// Of /proc/PID/stat, the fields after the command's name: the state, the
// parent, the process group and the session.
struct Stat {
	char state = 0;
	pid_t parent = 0, group = 0, session = 0;
};

static Stat stat_of(pid_t process)
{
	const std::string stat = from_proc(process, "stat");
	const size_t name_end = stat.rfind(')');
	Stat s;
	if (name_end != std::string::npos)
		std::istringstream(stat.substr(name_end + 1)) >> s.state >> s.parent >> s.group >>
		        s.session;
	return s;
}

static std::vector<pid_t> processes()
{
	std::vector<pid_t> found;
	std::error_code ignored;
	for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
		const std::string id = process.path().filename();
		if (id.find_first_not_of("0123456789") == std::string::npos)
			found.push_back(std::stoi(id));
	}
	return found;
}

// Kills every process left in the process group or the session given, and
// waits until none is left, taking in the ends of those that the runner, as
// their subreaper, has inherited. Wine's own are spared: its server and the
// services that the next Windows program shares, ended with the prefix's
// server once the tests are done.
static void end_all(pid_t Stat::*in, pid_t id)
{
	const auto deadline = Clock::now() + 10s;
	for (;;) {
		bool left = false;
		for (pid_t process : processes()) {
			const Stat s = stat_of(process);
			if (process == getpid() || s.*in != id || s.state == 'Z')
				continue;
			std::error_code ignored;
			const auto exe = std::filesystem::read_symlink(
			        "/proc/" + std::to_string(process) + "/exe", ignored);
			if (exe.filename().string().rfind("wine", 0) == 0)
				continue;
			kill(process, SIGKILL);
			left = true;
		}
		while (waitpid(-1, nullptr, WNOHANG) > 0)
			;
		if (!left || Clock::now() >= deadline)
			return;
		std::this_thread::sleep_for(5ms);
	}
}

// In the child, just before the program starts: the test runner's own signal
// settings must not leak into it, and a signal's core dump has no place here.
// The signals to ignore or block are handed over as nohup or a shell hands them.
[[noreturn]] static void exec_program(const std::vector<std::string>& args = {},
                                      const std::vector<int>& ignored = {},
                                      const std::vector<int>& blocked = {},
                                      const std::vector<std::string>& starter = command)
{
	for (int sig = 1; sig < NSIG; sig++)
		signal(sig, SIG_DFL);
	for (int sig : ignored)
		signal(sig, SIG_IGN);
	sigset_t mask;
	sigemptyset(&mask);
	for (int sig : blocked)
		sigaddset(&mask, sig);
	sigprocmask(SIG_SETMASK, &mask, nullptr);
	struct rlimit no_core = { 0, 0 };
	setrlimit(RLIMIT_CORE, &no_core);

	std::vector<std::string> all = starter;
	all.insert(all.end(), args.begin(), args.end());
	std::vector<char*> argv;
	for (auto& a : all)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	execvp(argv[0], argv.data());
	_exit(127);
}

// Waits for a child until the deadline: its wait status, or -1 if it has not
// changed by then. Stops count as changes.
static int wait_until(pid_t pid, Clock::time_point deadline)
{
	for (;;) {
		int status;
		pid_t r = waitpid(pid, &status, WNOHANG | WUNTRACED);
		if (r == pid)
			return status;
		if (r < 0 && errno != EINTR)
			return -2;
		if (Clock::now() >= deadline)
			return -1;
		std::this_thread::sleep_for(5ms);
	}
}

// The same, and a program still running at the deadline is killed.
static int finish(pid_t pid, Clock::time_point deadline)
{
	int status = wait_until(pid, deadline);
	if (status == -1) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	return status;
}

Outcome run(const std::string& input, In in, Out out, const std::vector<std::string>& args,
            const char* folder)
{
	int to[2], from[2], errs[2];
	if (pipe2(to, O_CLOEXEC) || pipe2(from, O_CLOEXEC) || pipe2(errs, O_CLOEXEC))
		throw std::runtime_error(strerror(errno));
	if (out == Out::broken_pipe)
		close(from[0]);

	pid_t pid = fork();
	if (pid == 0) {
		setpgid(0, 0);
		dup2(to[0], 0);
		dup2(from[1], 1);
		dup2(errs[1], 2);
		if (in == In::closed)
			close(0);
		if (in == In::dev_null)
			dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
		if (out == Out::closed)
			close(1);
		if (folder && chdir(folder) != 0)
			_exit(126);
		exec_program(args);
	}
	close(to[0]);
	close(from[1]);
	close(errs[1]);

	// The input is small enough for the pipe's buffer, so one write cannot
	// block however little of it the program reads.
	if (!input.empty())
		(void)!write(to[1], input.data(), input.size());
	if (in != In::held_open)
		close(to[1]);

	Outcome r;
	Clock::time_point line_ends[2];
	long lines = 0;
	std::vector<pollfd> fds = { { errs[0], POLLIN, 0 } };
	if (out != Out::broken_pipe)
		fds.push_back({ from[0], POLLIN, 0 });
	// Read until both pipes close, or until the program has ended and left
	// nothing more in them: a process that it started, such as Wine's
	// server, may hold them open long after.
	int ended = -1;
	const auto deadline = Clock::now() + patience.count;
	while (!fds.empty() && Clock::now() < deadline) {
		int status;
		if (ended == -1 && waitpid(pid, &status, WNOHANG) == pid)
			ended = status;
		if (poll(fds.data(), fds.size(), ended == -1 ? 100 : 0) <= 0) {
			if (ended != -1)
				break;
			continue;
		}
		for (size_t i = 0; i < fds.size(); i++) {
			if (!fds[i].revents)
				continue;
			char buf[4096];
			ssize_t n = read(fds[i].fd, buf, sizeof buf);
			if (n > 0 && fds[i].fd == errs[0]) {
				r.err.append(buf, size_t(n));
			} else if (n > 0) {
				r.out.append(buf, size_t(n));
				const long ends = std::count(r.out.begin(), r.out.end(), '\n');
				while (lines < 2 && lines < ends)
					line_ends[lines++] = Clock::now();
			} else {
				close(fds[i].fd);
				fds.erase(fds.begin() + long(i));
				break;
			}
		}
	}
	for (auto& p : fds)
		close(p.fd);
	r.status = ended != -1 ? ended : finish(pid, deadline);
	end_all(&Stat::group, pid);
	if (in == In::held_open)
		close(to[1]);
	if (lines == 2)
		r.between_lines = line_ends[1] - line_ends[0];
	return r;
}

// In the child: the program on the terminal, or its input on a pipe or
// /dev/null, or its output on a pipe.
[[noreturn]] static void start_program(int slave, int feed, int output, const Start& start)
{
	for (int fd = 0; fd < 3; fd++)
		dup2(slave, fd);
	if (start.in == TtyIn::pipe)
		dup2(feed, 0);
	if (start.in == TtyIn::dev_null)
		dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
	if (start.out_to_pipe)
		dup2(output, 1);
	for (const std::string& entry : start.environment) {
		const size_t is = entry.find('=');
		setenv(entry.substr(0, is).c_str(), entry.substr(is + 1).c_str(), 1);
	}
	if (start.folder && chdir(start.folder) != 0)
		_exit(126);
	exec_program({}, start.ignored, start.blocked,
	             start.command.empty() ? command : start.command);
}

// The parent that plays the shell: it reports the program's pid, then each
// stop and the end as a wait status, and on the word 'f' or 'b' continues
// the program in the foreground or in the background; on 'h' it hands the
// foreground over without a continue.
[[noreturn]] static void play_shell(int slave, int feed, int output, int commands, int reports,
                                    const Start& start)
{
	// A shell ignores SIGTTOU, to hand the foreground on from the background;
	// this one ignores SIGHUP too, to report the job's end after a hang-up.
	signal(SIGTTOU, SIG_IGN);
	signal(SIGHUP, SIG_IGN);
	pid_t job = fork();
	if (job == 0) {
		setpgid(0, 0);
		tcsetpgrp(slave, getpgrp());
		start_program(slave, feed, output, start);
	}
	setpgid(job, job);
	tcsetpgrp(slave, job);
	(void)!write(reports, &job, sizeof job);
	for (;;) {
		int status;
		if (waitpid(job, &status, WNOHANG | WUNTRACED) == job) {
			(void)!write(reports, &status, sizeof status);
			if (!WIFSTOPPED(status))
				_exit(0);
			tcsetpgrp(slave, getpgrp());
		}
		pollfd word = { commands, POLLIN, 0 };
		if (poll(&word, 1, 5) <= 0)
			continue;
		char c;
		if (read(commands, &c, 1) != 1) {
			kill(-job, SIGKILL);
			_exit(0);
		}
		if (c == 'f' || c == 'h')
			tcsetpgrp(slave, job);
		if (c != 'h')
			kill(-job, SIGCONT);
	}
}

Terminal::Terminal(Start start) : job(start.as_job), signal_at(start.signal_at)
{
	if (!signal_at.empty()) {
		char made[] = "/tmp/signal-mark-XXXXXX";
		const int fd = mkstemp(made);
		if (fd < 0)
			throw std::runtime_error(strerror(errno));
		close(fd);
		mark = made;
	}
	int feed[2], to_shell[2], from_shell[2], piped_out[2];
	if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 ||
	    pipe2(feed, O_CLOEXEC) != 0 || pipe2(to_shell, O_CLOEXEC) != 0 ||
	    pipe2(from_shell, O_CLOEXEC) != 0 || pipe2(piped_out, O_CLOEXEC) != 0)
		throw std::runtime_error(strerror(errno));
	fcntl(master, F_SETFD, FD_CLOEXEC);
	fcntl(slave, F_SETFD, FD_CLOEXEC);
	tcgetattr(slave, &before);
	name = ttyname(slave);
	pid_t child = fork();
	session = child;
	if (child == 0) {
		close(master);
		close(feed[1]);
		close(to_shell[1]);
		close(from_shell[0]);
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
			play_shell(slave, feed[0], piped_out[1], to_shell[0], from_shell[1], start);
		start_program(slave, feed[0], piped_out[1], start);
	}
	close(feed[0]);
	close(to_shell[0]);
	close(from_shell[1]);
	close(piped_out[1]);
	output = piped_out[0];
	commands = to_shell[1];
	reports = from_shell[0];
	if (start.in == TtyIn::pipe)
		(void)!write(feed[1], "17\n", 3);
	close(feed[1]);
	if (!job) {
		pid = child;
		return;
	}
	shell = child;
	if (read(reports, &pid, sizeof pid) != sizeof pid)
		throw std::runtime_error("the shell did not start the program");
}

Terminal::~Terminal()
{
	if (status == -1)
		kill(pid, SIGKILL);
	if (job) {
		close(commands);
		waitpid(shell, nullptr, 0);
	} else if (status == -1) {
		waitpid(pid, nullptr, 0);
	}
	end_all(&Stat::session, session);
	close(reports);
	close(output);
	if (master >= 0)
		close(master);
	close(slave);
	if (!mark.empty())
		unlink(mark.c_str());
}

void Terminal::type(const std::string& keys)
{
	(void)!write(master, keys.data(), keys.size());
}

void Terminal::answer(const std::string& line)
{
	const auto prompted =
	        collect_until([&] { return screen.find("\r\n") != std::string::npos; },
	                      [] { return true; }, master, patience.prompt, "a line");
	if (!prompted)
		throw std::runtime_error(prompted.message());
	type(line);
}

// What came is a start of what is awaited, or begins with it.
static bool may_become(const std::string& came, const std::string& awaited)
{
	return awaited.compare(0, came.size(), came, 0, awaited.size()) == 0;
}

testing::AssertionResult Terminal::shows(const std::string& expected, Clock::duration within)
{
	return begins_with(expected, master, within, "the screen ");
}

testing::AssertionResult Terminal::piped(const std::string& expected)
{
	return begins_with(expected, output, patience.reaction, "the output ");
}

testing::AssertionResult Terminal::begins_with(const std::string& expected, int from,
                                               Clock::duration within, const char* what)
{
	const std::string& came = read_from(from);
	return collect_until([&] { return came.compare(0, expected.size(), expected) == 0; },
	                     [&] { return may_become(came, expected); }, from, within,
	                     what + shown(expected));
}

testing::AssertionResult Terminal::draws(const std::string& text, Clock::duration within)
{
	return collect_until([&] { return drawn(screen).find(text) != std::string::npos; },
	                     [] { return true; }, master, within, "a drawing of " + shown(text));
}

std::string Terminal::everything()
{
	while (collect(Clock::now() + 200ms, master) > 0)
		;
	return screen;
}

bool Terminal::raw()
{
	termios now;
	return tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON);
}

testing::AssertionResult Terminal::in_raw_mode()
{
	const auto deadline = Clock::now() + patience.reaction;
	for (;;) {
		if (raw())
			return testing::AssertionSuccess();
		if (unread == -1)
			unread = change(Clock::now());
		if (unread != -1 || Clock::now() >= deadline)
			break;
		std::this_thread::sleep_for(5ms);
	}
	return testing::AssertionFailure()
	       << "awaited raw mode, the wait for a key; the terminal stayed in canonical mode; "
	       << "the program: " << described(unread) << "; the screen: " << shown(everything());
}

// The program has ended, its end not yet taken in. As a job its shell ends
// with it.
bool Terminal::ended()
{
	if (status != -1)
		return true;
	siginfo_t info = {};
	return waitid(P_PID, job ? shell : pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
	       info.si_pid != 0;
}

// The program's next stop or end by the deadline, as a wait status; -1 if
// none came. An end is kept for end().
int Terminal::change(Clock::time_point deadline)
{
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
		if (poll(&report, 1, int(std::max<decltype(left.count())>(left.count(), 0))) > 0 &&
		    read(reports, &next, sizeof next) != sizeof next)
			next = -2;
	}
	if (next != -1 && !WIFSTOPPED(next))
		status = next;
	return next;
}

bool Terminal::still_running(std::chrono::milliseconds time)
{
	return change(Clock::now() + time) == -1;
}

std::string Terminal::next_change(Clock::duration within)
{
	return described(change(Clock::now() + within));
}

std::string Terminal::end()
{
	const auto deadline = Clock::now() + patience.reaction;
	while (status == -1 && change(deadline) != -1)
		;
	return described(status);
}

void Terminal::foreground()
{
	(void)!write(commands, "f", 1);
}

void Terminal::background()
{
	(void)!write(commands, "b", 1);
}

void Terminal::hand_over()
{
	(void)!write(commands, "h", 1);
}

void Terminal::hang_up()
{
	close(master);
	master = -1;
}

// The first field of the kernel's scheduler statistics, in nanoseconds.
std::chrono::nanoseconds Terminal::cpu_time()
{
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
		if (holder == getpid() || holder == shell)
			continue;
		const fs::path fds = "/proc/" + std::to_string(holder) + "/fd";
		for (const auto& fd : fs::directory_iterator(fds, ignored))
			if (fs::read_symlink(fd.path(), ignored) == name) {
				found.push_back(holder);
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
		std::replace(line.begin(), line.end(), '\0', ' ');
		all += std::to_string(holder) + " " + line + "; ";
	}
	return all;
}

std::string Terminal::changes_from(const termios& then)
{
	termios now;
	tcgetattr(slave, &now);
	std::string d;
	auto differ = [&](const char* what, unsigned long a, unsigned long b) {
		if (a != b)
			d += std::string(what) + " " + std::to_string(a) + " -> " +
			     std::to_string(b) + "; ";
	};
	differ("c_iflag", then.c_iflag, now.c_iflag);
	differ("c_oflag", then.c_oflag, now.c_oflag);
	differ("c_cflag", then.c_cflag, now.c_cflag);
	differ("c_lflag", then.c_lflag, now.c_lflag);
	for (int i = 0; i < NCCS; i++)
		differ(("c_cc[" + std::to_string(i) + "]").c_str(), then.c_cc[i], now.c_cc[i]);
	differ("ispeed", cfgetispeed(&then), cfgetispeed(&now));
	differ("ospeed", cfgetospeed(&then), cfgetospeed(&now));
	return d;
}

void Terminal::set(const termios& settings)
{
	tcsetattr(slave, TCSANOW, &settings);
}

std::string Terminal::left_over()
{
	termios saved, peek;
	tcgetattr(slave, &saved);
	peek = saved;
	peek.c_lflag &= ~tcflag_t(ICANON);
	peek.c_cc[VMIN] = 0;
	peek.c_cc[VTIME] = 0;
	tcsetattr(slave, TCSANOW, &peek);
	std::string rest;
	char buf[64];
	ssize_t n;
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
		std::ifstream file(mark);
		marked.assign(std::istreambuf_iterator<char>(file), {});
		if (marked == signal_at)
			return testing::AssertionSuccess();
		if (!marked.empty() || ended() || Clock::now() >= deadline)
			break;
		std::this_thread::sleep_for(5ms);
	}
	return testing::AssertionFailure()
	       << "the preloaded library did not send " << shown(signal_at) << " (" << preload
	       << "): its mark " << (marked.empty() ? "is empty" : "says " + shown(marked));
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
	while (!why && !seen()) {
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
	       << ", and came " << shown(read_from(from));
}

// 1 once something is read, 0 when nothing came by the deadline, -1 when the
// stream has closed.
int Terminal::collect(Clock::time_point deadline, int from)
{
	const auto left =
	        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
	pollfd p = { from, POLLIN, 0 };
	if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
		return 0;
	char buf[4096];
	ssize_t n = read(from, buf, sizeof buf);
	if (n <= 0)
		return -1;
	read_from(from).append(buf, size_t(n));
	return 1;
}

std::string dialogue(const std::string& result)
{
	return prompt + newline + result + newline;
}

// The program as a job of a shell, waiting for its key.
Start job()
{
	Start start;
	start.as_job = true;
	return start;
}

std::string stopped_by(int sig)
{
	return "stopped by " + signal_name(sig);
}

// The job given 17 reaches its wait, and sig stops it there.
testing::AssertionResult stopped_in_wait(Terminal& t, int sig)
{
	t.answer("17\n");
	if (auto waiting = t.in_raw_mode(); !waiting)
		return waiting;
	kill(t.pid, sig);
	const std::string change = t.next_change();
	if (change != stopped_by(sig))
		return testing::AssertionFailure() << change << ", not " << stopped_by(sig);
	return testing::AssertionSuccess();
}

// In its wait, or continued into it, the program holds the terminal, and
// one key ends the wait.
void expect_key_ends_wait(Terminal& t, const std::string& screen)
{
	ASSERT_TRUE(t.in_raw_mode()) << "the terminal was not taken again";
	EXPECT_TRUE(t.still_running(300ms)) << "ended before a key was pressed";
	t.type("a");
	EXPECT_EQ(t.end(), "exit status 0");
	EXPECT_EQ(shown(t.everything()), shown(screen));
	EXPECT_EQ(t.changes(), "");
}

// A test's name, from a signal's.
std::string param_name(const testing::TestParamInfo<int>& info)
{
	std::string name = signal_name(info.param);
	for (char& c : name)
		if (!isalnum(static_cast<unsigned char>(c)))
			c = '_';
	return name;
}

// The settings of a shell's line editor.
termios line_editor(const Terminal& t)
{
	termios editing = t.found();
	editing.c_lflag &= ~tcflag_t(ECHO | ICANON);
	return editing;
}

// Stops the waiting job, sets the terminal as a shell's line editor does and
// continues the job in the background. The editor's settings, to compare.
termios continue_in_background(Terminal& t)
{
	EXPECT_TRUE(stopped_in_wait(t, SIGTSTP));
	const termios editing = line_editor(t);
	t.set(editing);
	t.background();
	return editing;
}

// SIGTTOU and SIGTTIN ignored, as after a shell's trap '' TTOU TTIN, or
// SIGTTOU blocked: nothing stops the job continued in the background, and
// there it must leave the terminal and the keys typed at the shell alone.
Start job_ignoring_stops(bool blocked)
{
	Start start = job();
	if (blocked)
		start.blocked = { SIGTTOU };
	else
		start.ignored = { SIGTTOU, SIGTTIN };
	return start;
}

// Idle there, the program looks for the foreground every tenth of a second:
// a hundredth of the time on a processor at most, even under an emulator.
termios run_on_in_background(Terminal& t)
{
	const termios editing = continue_in_background(t);
	EXPECT_TRUE(t.still_running(300ms)) << "stopped in the background";
	const auto busy = t.cpu_time();
	EXPECT_GE(busy.count(), 0) << "no CPU time in /proc";
	t.type("x");
	EXPECT_TRUE(t.still_running(300ms)) << "a key typed at the shell ended the wait";
	const auto busy_ms = std::chrono::duration<double, std::milli>(t.cpu_time() - busy);
	EXPECT_LT(busy_ms.count(), 3) << "ms on a processor in 300 ms in the background";
	EXPECT_EQ(t.changes_from(editing), "");
	return editing;
}
