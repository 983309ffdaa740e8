// Black-box tests of the prime check: every case starts the built program as a
// child process, feeds it bytes through a pipe or a pseudo-terminal, and
// compares what it writes with the bytes written down here.
//
// Usage: prime_test [gtest flags] [--windows] COMMAND...
// COMMAND starts the program, for instance the path of the Linux build, or
// wine and the path of the Windows build; --windows expects the Windows
// build's CRLF line ends and its console in place of the terminal layer.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::string> command;
bool windows = false;
std::string newline = "\n";

const std::string prompt = "podaj liczb\xEA ca\xB3kowit\xB9";
const std::string prime = "jest liczb\xB9 pierwsz\xB9";
const std::string not_prime = "nie jest liczb\xB9 pierwsz\xB9";

// The slowest input takes a few seconds natively; sanitizers and Wine add to it.
constexpr auto patience = 60s;

std::string dialogue(const std::string& result)
{
	return prompt + newline + result + newline;
}

// Bytes as a C string literal would spell them, for failure messages.
std::string shown(const std::string& bytes)
{
	std::string s = "\"";
	for (unsigned char c : bytes) {
		if (c == '\n')
			s += "\\n";
		else if (c == '\r')
			s += "\\r";
		else if (c == '"' || c == '\\')
			s += {'\\', char(c)};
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

// The text a console's output draws on the screen, roughly: a cursor step
// to the right stands for the spaces it skips, other control sequences and
// carriage returns are dropped.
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
			text.append(end > i + 2 ? std::stoul(screen.substr(i + 2, end - i - 2)) : 1, ' ');
		i = end;
	}
	return text;
}

std::string described(int status)
{
	if (status == -1)
		return "still running";
	if (WIFEXITED(status))
		return "exit status " + std::to_string(WEXITSTATUS(status));
	if (WIFSIGNALED(status))
		return std::string("killed by ") + strsignal(WTERMSIG(status));
	return "wait status " + std::to_string(status);
}

// In the child, just before the program starts: the test runner's own signal
// settings must not leak into it, and a signal's core dump has no place here.
// An ignored hangup is handed over as nohup hands it.
[[noreturn]] void exec_program(const std::vector<std::string>& args = {},
                               bool ignore_hangup = false)
{
	for (int sig = 1; sig < NSIG; sig++)
		signal(sig, SIG_DFL);
	if (ignore_hangup)
		signal(SIGHUP, SIG_IGN);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	struct rlimit no_core = {0, 0};
	setrlimit(RLIMIT_CORE, &no_core);

	std::vector<std::string> all = command;
	all.insert(all.end(), args.begin(), args.end());
	std::vector<char*> argv;
	for (auto& a : all)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	execvp(argv[0], argv.data());
	_exit(127);
}

// Waits for the child until the deadline; -1 if it is still running then.
int wait_until(pid_t pid, Clock::time_point deadline)
{
	for (;;) {
		int status;
		pid_t r = waitpid(pid, &status, WNOHANG);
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
int finish(pid_t pid, Clock::time_point deadline)
{
	int status = wait_until(pid, deadline);
	if (status == -1) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	return status;
}

// The program with its standard streams on pipes, closed or on /dev/null.
enum class In { bytes, closed, dev_null };
enum class Out { pipe, closed, broken_pipe };

struct Outcome {
	std::string out, err;
	int status;
};

Outcome run(const std::string& input, In in = In::bytes, Out out = Out::pipe,
        const std::vector<std::string>& args = {})
{
	int to[2], from[2], errs[2];
	if (pipe2(to, O_CLOEXEC) || pipe2(from, O_CLOEXEC) || pipe2(errs, O_CLOEXEC))
		throw std::runtime_error(strerror(errno));
	if (out == Out::broken_pipe)
		close(from[0]);

	pid_t pid = fork();
	if (pid == 0) {
		dup2(to[0], 0);
		dup2(from[1], 1);
		dup2(errs[1], 2);
		if (in == In::closed)
			close(0);
		if (in == In::dev_null)
			dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
		if (out == Out::closed)
			close(1);
		exec_program(args);
	}
	close(to[0]);
	close(from[1]);
	close(errs[1]);

	// The input is small enough for the pipe's buffer, so one write cannot
	// block however little of it the program reads.
	if (in == In::bytes && !input.empty())
		(void)!write(to[1], input.data(), input.size());
	close(to[1]);

	Outcome r;
	std::vector<pollfd> fds = {{errs[0], POLLIN, 0}};
	if (out != Out::broken_pipe)
		fds.push_back({from[0], POLLIN, 0});
	const auto deadline = Clock::now() + patience;
	while (!fds.empty() && Clock::now() < deadline) {
		if (poll(fds.data(), fds.size(), 100) <= 0)
			continue;
		for (size_t i = 0; i < fds.size(); i++) {
			if (!fds[i].revents)
				continue;
			char buf[4096];
			ssize_t n = read(fds[i].fd, buf, sizeof buf);
			if (n > 0) {
				(fds[i].fd == errs[0] ? r.err : r.out).append(buf, size_t(n));
			} else {
				close(fds[i].fd);
				fds.erase(fds.begin() + long(i));
				break;
			}
		}
	}
	for (auto& p : fds)
		close(p.fd);
	r.status = finish(pid, deadline);
	return r;
}

struct Case {
	const char* what;
	std::string input;
	std::string result;
};

std::ostream& operator<<(std::ostream& os, const Case& c)
{
	return os << c.what << ": input " << shown(c.input);
}

class Dialogue : public testing::TestWithParam<Case> {};

TEST_P(Dialogue, WritesTheNumberAndItsVerdict)
{
	const Case& c = GetParam();
	Outcome r = run(c.input);
	EXPECT_EQ(shown(r.out), shown(dialogue(c.result)));
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(described(r.status), "exit status 0");
}

INSTANTIATE_TEST_SUITE_P(Verdicts, Dialogue, testing::Values(
	Case{"empty trial range", "2\n", "2" + prime},
	Case{"empty trial range", "3\n", "3" + prime},
	Case{"one divisor", "4\n", "4" + not_prime},
	Case{"one trial divisor", "5\n", "5" + prime},
	Case{"two divisors", "6\n", "6" + not_prime},
	Case{"divisor at half", "9\n", "9" + not_prime},
	Case{"prime", "17\n", "17" + prime},
	Case{"square of a prime", "49\n", "49" + not_prime},
	Case{"prime", "7919\n", "7919" + prime},
	Case{"below 2", "1\n", "1" + not_prime},
	Case{"below 2", "0\n", "0" + not_prime},
	Case{"negative of a prime", "-7\n", "-7" + not_prime},
	Case{"negative", "-1\n", "-1" + not_prime},
	Case{"largest int, a prime", "2147483647\n", "2147483647" + prime}));

INSTANTIATE_TEST_SUITE_P(Reading, Dialogue, testing::Values(
	Case{"white space over many lines", "\n \t\v\f\r\n  17\n", "17" + prime},
	Case{"no line end", "17", "17" + prime},
	Case{"letters after the digits", "17abc\n", "17" + prime},
	Case{"second number left unread", "4 17\n", "4" + not_prime},
	Case{"plus sign and leading zeros", "+0013\n", "13" + prime},
	Case{"leading zero is decimal", "010\n", "10" + not_prime},
	Case{"no hexadecimal prefix", "0x11\n", "0" + not_prime},
	Case{"minus zero", "-0\n", "0" + not_prime},
	Case{"no thousands separators", "1 009\n", "1" + not_prime},
	Case{"no thousands separators", "1,009\n", "1" + not_prime},
	Case{"no digit", "abc\n", "0" + not_prime},
	Case{"sign alone", "-\n", "0" + not_prime},
	Case{"two signs", "+-5\n", "0" + not_prime},
	Case{"non-ASCII byte", "\xEA\x31\x37\n", "0" + not_prime},
	Case{"empty input", "", "0" + not_prime},
	Case{"white space only", " \n\t\n", "0" + not_prime},
	Case{"smallest int", "-2147483648\n", "-2147483648" + not_prime},
	Case{"below the range", "-2147483649\n", "-2147483648" + not_prime},
	Case{"below the range, not wrapped", "-4294967279\n", "-2147483648" + not_prime},
	Case{"above the range", "99999999999\n", "2147483647" + prime}));

TEST(Streams, EveryFaultEndsWithStatusZero)
{
	const Outcome closed_in = run("", In::closed);
	EXPECT_EQ(shown(closed_in.out), shown(dialogue("0" + not_prime)));
	EXPECT_EQ(described(closed_in.status), "exit status 0");

	const Outcome null_in = run("", In::dev_null);
	EXPECT_EQ(shown(null_in.out), shown(dialogue("0" + not_prime)));
	EXPECT_EQ(described(null_in.status), "exit status 0");

	for (Out out : {Out::closed, Out::broken_pipe}) {
		SCOPED_TRACE(out == Out::closed ? "stdout closed" : "stdout a broken pipe");
		const Outcome r = run("17\n", In::bytes, out);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(described(r.status), "exit status 0");
	}

	const Outcome args = run("17\n", In::bytes, Out::pipe, {"4", "--help", "-", ""});
	EXPECT_EQ(shown(args.out), shown(dialogue("17" + prime)));
	EXPECT_EQ(args.err, "");
	EXPECT_EQ(described(args.status), "exit status 0");
}

enum class TtyIn { terminal, pipe, dev_null };

// A pseudo-terminal whose slave is the program's controlling terminal, as a
// console window's is. The test keeps the slave open too, to read its
// settings and to see what input is left in it.
class Terminal {
public:
	// With TtyIn::pipe the program reads 17 from a pipe instead of the terminal.
	explicit Terminal(TtyIn in = TtyIn::terminal, bool ignore_hangup = false)
	{
		int feed[2];
		if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 ||
		    pipe2(feed, O_CLOEXEC) != 0)
			throw std::runtime_error(strerror(errno));
		fcntl(master, F_SETFD, FD_CLOEXEC);
		fcntl(slave, F_SETFD, FD_CLOEXEC);
		tcgetattr(slave, &before);
		pid = fork();
		if (pid == 0) {
			setsid();
			ioctl(slave, TIOCSCTTY, 0);
			for (int fd = 0; fd < 3; fd++)
				dup2(slave, fd);
			if (in == TtyIn::pipe)
				dup2(feed[0], 0);
			if (in == TtyIn::dev_null)
				dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
			exec_program({}, ignore_hangup);
		}
		close(feed[0]);
		if (in == TtyIn::pipe)
			(void)!write(feed[1], "17\n", 3);
		close(feed[1]);
	}

	~Terminal()
	{
		if (status == -1)
			finish(pid, Clock::now());
		close(master);
		close(slave);
	}

	void type(const std::string& keys)
	{
		(void)!write(master, keys.data(), keys.size());
	}

	// Types a line once the prompt is on the screen, as a person does.
	void answer(const std::string& line)
	{
		if (!shows(prompt + "\r\n"))
			ADD_FAILURE() << "no prompt: " << shown(screen);
		type(line);
	}

	// Reads what the terminal shows until it holds text, or the time is up.
	bool shows(const std::string& text)
	{
		return collect_until([&] { return screen.find(text) != std::string::npos; });
	}

	// The same for a console that draws with escape sequences of its own.
	bool draws(const std::string& text)
	{
		return collect_until([&] { return drawn(screen).find(text) != std::string::npos; });
	}

	// Everything it has shown, including what came after the program ended.
	std::string everything()
	{
		while (collect(Clock::now() + 200ms))
			;
		return screen;
	}

	// The program has taken the terminal out of canonical mode: it is in its wait.
	bool in_raw_mode()
	{
		const auto deadline = Clock::now() + patience;
		while (Clock::now() < deadline) {
			struct termios now;
			if (tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON))
				return true;
			std::this_thread::sleep_for(5ms);
		}
		return false;
	}

	bool still_running(std::chrono::milliseconds time)
	{
		if (status == -1)
			status = wait_until(pid, Clock::now() + time);
		return status == -1;
	}

	std::string end()
	{
		if (status == -1)
			status = finish(pid, Clock::now() + patience);
		return described(status);
	}

	// The settings the test found the terminal with, and what differs now.
	std::string changes()
	{
		struct termios now;
		tcgetattr(slave, &now);
		std::string d;
		auto differ = [&](const char* name, unsigned long a, unsigned long b) {
			if (a != b)
				d += std::string(name) + " " + std::to_string(a) + " -> " + std::to_string(b) + "; ";
		};
		differ("c_iflag", before.c_iflag, now.c_iflag);
		differ("c_oflag", before.c_oflag, now.c_oflag);
		differ("c_cflag", before.c_cflag, now.c_cflag);
		differ("c_lflag", before.c_lflag, now.c_lflag);
		for (int i = 0; i < NCCS; i++)
			differ(("c_cc[" + std::to_string(i) + "]").c_str(), before.c_cc[i], now.c_cc[i]);
		differ("ispeed", cfgetispeed(&before), cfgetispeed(&now));
		differ("ospeed", cfgetospeed(&before), cfgetospeed(&now));
		return d;
	}

	// Input still waiting in the terminal, that a shell would read next.
	std::string left_over()
	{
		struct termios saved, peek;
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

	pid_t pid = 0;

private:
	int status = -1; // a wait status, once the program has ended

	template <class Seen>
	bool collect_until(Seen seen)
	{
		const auto deadline = Clock::now() + patience;
		while (!seen()) {
			if (!collect(deadline))
				return false;
		}
		return true;
	}

	bool collect(Clock::time_point deadline)
	{
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
		pollfd p = {master, POLLIN, 0};
		if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
			return false;
		char buf[4096];
		ssize_t n = read(master, buf, sizeof buf);
		if (n <= 0)
			return false;
		screen.append(buf, size_t(n));
		return true;
	}

	int master = -1, slave = -1;
	struct termios before;
	std::string screen;
};

// What the terminal shows for a run that is given 17: the prompt, the echo of
// the typed line, and the result line, each line ended by the terminal's CRLF.
const std::string shown_for_17 =
	prompt + "\r\n" + "17\r\n" + "17" + prime + "\r\n";

template <class Base>
class OnPosix : public Base {
protected:
	void SetUp() override
	{
		if (windows)
			GTEST_SKIP() << "the Windows build waits through its console";
	}
};

using PosixTerminal = OnPosix<testing::Test>;

struct Key {
	const char* what;
	std::string bytes;
};

std::ostream& operator<<(std::ostream& os, const Key& k)
{
	return os << k.what << " " << shown(k.bytes);
}

class KeyWait : public OnPosix<testing::TestWithParam<Key>> {};

TEST_P(KeyWait, EndsOnTheKeyShowingNothing)
{
	Terminal t;
	t.answer("17\n");
	ASSERT_TRUE(t.shows("17" + prime)) << shown(t.everything());
	ASSERT_TRUE(t.in_raw_mode());
	EXPECT_TRUE(t.still_running(300ms)) << "ended before a key was pressed";
	t.type(GetParam().bytes);
	EXPECT_EQ(t.end(), "exit status 0");
	EXPECT_EQ(shown(t.everything()), shown(shown_for_17));
	EXPECT_EQ(t.changes(), "");
	EXPECT_EQ(shown(t.left_over()), shown(""));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyWait, testing::Values(
	Key{"letter", "a"},
	Key{"Enter", "\r"},
	Key{"space", " "},
	Key{"Ctrl+C", "\x03"},
	Key{"Ctrl+Z", "\x1a"},
	Key{"Ctrl+\\", "\x1c"},
	Key{"Ctrl+D", "\x04"},
	Key{"Ctrl+S", "\x13"},
	Key{"Escape", "\x1b"},
	Key{"arrow up", "\x1b[A"},
	Key{"UTF-8 letter", "\xC4\x99"}));

TEST_F(PosixTerminal, KeysTypedBeforeTheWaitDoNotEndIt)
{
	Terminal t;
	t.answer("17\nx\ny");
	ASSERT_TRUE(t.in_raw_mode());
	EXPECT_TRUE(t.still_running(300ms)) << "a key typed ahead ended the wait";
	t.type("a");
	EXPECT_EQ(t.end(), "exit status 0");
	EXPECT_EQ(shown(t.everything()), shown(prompt + "\r\n17\r\nx\r\ny17" + prime + "\r\n"));
	EXPECT_EQ(t.changes(), "");
	EXPECT_EQ(shown(t.left_over()), shown(""));
}

TEST_F(PosixTerminal, SignalsEndTheWaitAndRestoreTheTerminal)
{
	for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
		SCOPED_TRACE(strsignal(sig));
		Terminal t;
		t.answer("17\n");
		ASSERT_TRUE(t.in_raw_mode());
		kill(t.pid, sig);
		EXPECT_EQ(t.end(), std::string("killed by ") + strsignal(sig));
		EXPECT_EQ(shown(t.everything()), shown(shown_for_17));
		EXPECT_EQ(t.changes(), "");
	}
}

TEST_F(PosixTerminal, IgnoredHangupStaysIgnored)
{
	Terminal t(TtyIn::terminal, true);
	t.answer("17\n");
	ASSERT_TRUE(t.in_raw_mode());
	kill(t.pid, SIGHUP);
	EXPECT_TRUE(t.still_running(300ms)) << "an ignored hangup ended the wait";
	t.type("a");
	EXPECT_EQ(t.end(), "exit status 0");
	EXPECT_EQ(t.changes(), "");
}

TEST_F(PosixTerminal, NoWaitWhenInputIsNotTheTerminal)
{
	struct {
		TtyIn in;
		const char* what;
		std::string result;
	} const cases[] = {
		{TtyIn::pipe, "a pipe", "17" + prime},
		{TtyIn::dev_null, "/dev/null", "0" + not_prime},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Terminal t(c.in);
		EXPECT_EQ(t.end(), "exit status 0");
		EXPECT_EQ(shown(t.everything()), shown(prompt + "\r\n" + c.result + "\r\n"));
		EXPECT_EQ(t.changes(), "");
	}
}

TEST(WineConsole, ShowsTheResultThenWaitsSilentlyForAKey)
{
	if (!windows)
		GTEST_SKIP() << "only the Windows build has the console's wait";
	Terminal t;
	ASSERT_TRUE(t.draws("podaj liczb")) << shown(t.everything());
	// The console takes the terminal over a moment after it first draws.
	std::this_thread::sleep_for(2s);
	t.type("17\r");
	ASSERT_TRUE(t.draws("17jest liczb")) << shown(t.everything());
	EXPECT_TRUE(t.still_running(1500ms)) << "ended before a key was pressed";
	t.type("a");
	EXPECT_EQ(t.end(), "exit status 0");
	EXPECT_EQ(t.changes(), "");

	// Wine's console draws the bytes in its own code page; the ASCII shows
	// that the prompt, the number and the verdict stand where they should.
	const std::string text = drawn(t.everything());
	const size_t result = text.find("17jest liczb");
	EXPECT_NE(text.find("podaj liczb"), std::string::npos) << text;
	EXPECT_NE(text.find("ca", text.find("podaj liczb")), std::string::npos) << text;
	EXPECT_NE(text.find("pierwsz", result), std::string::npos) << text;
	EXPECT_EQ(text.find("nie jest"), std::string::npos) << text;
	std::string lower;
	for (char c : text)
		lower += char(tolower(static_cast<unsigned char>(c)));
	for (const char* nag : {"press", "any key", "continue", "naci"})
		EXPECT_EQ(lower.find(nag), std::string::npos) << nag << " in " << text;
}

} // namespace

int main(int argc, char** argv)
{
	testing::InitGoogleTest(&argc, argv);
	// The pipes made for each run must not land on a standard descriptor
	// that the runner itself was started without.
	while (open("/dev/null", O_RDWR) <= 2)
		;
	int first = 1;
	if (first < argc && std::string(argv[first]) == "--windows") {
		windows = true;
		newline = "\r\n";
		first++;
	}
	command.assign(argv + first, argv + argc);
	if (command.empty() && !GTEST_FLAG_GET(list_tests)) {
		fprintf(stderr, "usage: %s [gtest flags] [--windows] COMMAND...\n", argv[0]);
		return 2;
	}
	// A program that stops reading must not end the test runner.
	signal(SIGPIPE, SIG_IGN);
	return RUN_ALL_TESTS();
}
