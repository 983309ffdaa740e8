// Black-box tests of the prime check: every case starts the built program as a
// child process, feeds it bytes through a pipe or a pseudo-terminal, and
// compares what it writes with the bytes written down here.
//
// Usage: prime_test [gtest flags] [--preload NAME=VALUE]
//                   [--windows | --run-command | --launcher] COMMAND...
// COMMAND starts the program: the path of the Linux build, wine and the path
// of the Windows build, sh, build.sh and run, or the path of the Linux
// package's launcher. --preload gives the environment entry that makes the
// Linux program load the library that sends it signals at exact points
// (LD_PRELOAD=..., or QEMU_SET_ENV=LD_PRELOAD=... under qemu-user); without
// it those cases are skipped. --windows expects the Windows build's CRLF line
// ends and its console in place of the terminal layer; --run-command and
// --launcher run the launcher's cases on the README's run command or on the
// launcher.

#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

bool run_command = false, launcher = false;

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

const std::string prompt = "podaj liczb\xEA ca\xB3kowit\xB9";
const std::string prime = "jest liczb\xB9 pierwsz\xB9";
const std::string not_prime = "nie jest liczb\xB9 pierwsz\xB9";

std::string dialogue(const std::string& result)
{
	return prompt + newline + result + newline;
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

const Case verdicts[] = {
	{ "empty trial range", "2\n", "2" + prime },
	{ "empty trial range", "3\n", "3" + prime },
	{ "one divisor", "4\n", "4" + not_prime },
	{ "one trial divisor", "5\n", "5" + prime },
	{ "two divisors", "6\n", "6" + not_prime },
	{ "divisor at half", "9\n", "9" + not_prime },
	{ "prime", "17\n", "17" + prime },
	{ "square of a prime", "49\n", "49" + not_prime },
	{ "prime", "7919\n", "7919" + prime },
	{ "below 2", "1\n", "1" + not_prime },
	{ "below 2", "0\n", "0" + not_prime },
	{ "negative of a prime", "-7\n", "-7" + not_prime },
	{ "negative", "-1\n", "-1" + not_prime },
	// A single-precision division calls it prime.
	{ "7 x 107 x 25033, above 2^24", "18749717\n", "18749717" + not_prime },
	// Its one divisor below half of it is its square root, which a test in
	// single precision misses: the quotient rounds to just below it.
	{ "23173 squared", "536987929\n", "536987929" + not_prime },
	{ "25541 squared", "652342681\n", "652342681" + not_prime },
};

INSTANTIATE_TEST_SUITE_P(Verdicts, Dialogue, testing::ValuesIn(verdicts));

// A second or more each, and a minute under an emulator.
const Case large_inputs[] = {
	{ "largest int, a prime", "2147483647\n", "2147483647" + prime },
	{ "above the range", "99999999999\n", "2147483647" + prime },
	// Where a division that is only nearly exact would miss the one divisor
	// or find one that is not there.
	{ "2 x 1073741783, the last trial divisor", "2147483566\n", "2147483566" + not_prime },
	{ "46327 squared", "2146190929\n", "2146190929" + not_prime },
	{ "46337 x 46309", "2145820133\n", "2145820133" + not_prime },
	{ "5 x 429496709", "2147483545\n", "2147483545" + not_prime },
	{ "largest prime below it", "2147483629\n", "2147483629" + prime },
	{ "prime", "2147483563\n", "2147483563" + prime },
	// Where an uncorrected remainder would wrap past -2^31 onto 0, at every width.
	{ "prime", "2147469073\n", "2147469073" + prime },
};

INSTANTIATE_TEST_SUITE_P(LargeInputs, Dialogue, testing::ValuesIn(large_inputs));

const Case reading[] = {
	{ "white space over many lines", "\n \t\v\f\r\n  17\n", "17" + prime },
	{ "no line end", "17", "17" + prime },
	{ "letters after the digits", "17abc\n", "17" + prime },
	{ "second number left unread", "4 17\n", "4" + not_prime },
	{ "plus sign and leading zeros", "+0013\n", "13" + prime },
	{ "leading zero is decimal", "010\n", "10" + not_prime },
	{ "no hexadecimal prefix", "0x11\n", "0" + not_prime },
	{ "minus zero", "-0\n", "0" + not_prime },
	{ "no thousands separators", "1 009\n", "1" + not_prime },
	{ "no thousands separators", "1,009\n", "1" + not_prime },
	{ "sign alone", "-\n", "0" + not_prime },
	{ "two signs", "+-5\n", "0" + not_prime },
	{ "non-ASCII byte", "\xEA\x31\x37\n", "0" + not_prime },
	{ "smallest int", "-2147483648\n", "-2147483648" + not_prime },
	{ "below the range", "-2147483649\n", "-2147483648" + not_prime },
	{ "below the range, not wrapped", "-4294967279\n", "-2147483648" + not_prime },
};

INSTANTIATE_TEST_SUITE_P(Reading, Dialogue, testing::ValuesIn(reading));

// Inputs that store no number, or 0 for want of a digit.
const Case no_number[] = {
	{ "empty input", "", "0" + not_prime },
	{ "white space only", " \n\t\n", "0" + not_prime },
	{ "no digit", "abc\n", "0" + not_prime },
};

INSTANTIATE_TEST_SUITE_P(NoNumber, Dialogue, testing::ValuesIn(no_number));

// Every length of trial range from none to a few dozen, and a few longer ones.
TEST(Sizes, EveryLengthOfTrialRange)
{
	const int primes[] = { 2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41,
		               43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97 };
	for (int n = 0; n <= 100; n++) {
		const bool is_prime =
		        std::find(std::begin(primes), std::end(primes), n) != std::end(primes);
		const std::string number = std::to_string(n);
		const Outcome r = run(number + "\n");
		EXPECT_EQ(shown(r.out), shown(dialogue(number + (is_prime ? prime : not_prime))));
		EXPECT_EQ(described(r.status), "exit status 0") << n;
	}
	for (const Case& c : std::initializer_list<Case>{
	             { "2^16 + 1", "65537\n", "65537" + prime },
	             { "3 x 5 x 17 x 257", "65535\n", "65535" + not_prime },
	             { "prime", "1000003\n", "1000003" + prime },
	             { "3 x 23 x 89 x 683", "4194303\n", "4194303" + not_prime },
	             { "prime", "4194301\n", "4194301" + prime },
	     }) {
		const Outcome r = run(c.input);
		EXPECT_EQ(shown(r.out), shown(dialogue(c.result))) << c;
		EXPECT_EQ(described(r.status), "exit status 0") << c;
	}
}

// Past the square root the remainders are stepped, in 24, 32 or 64 runs side
// by side, as the processor allows. A composite's verdict is settled below
// the square root, so a fault in the step can only show as a false divisor
// of a prime. The stepped range of p is the divisors from the square root of
// p, rounded down, plus 1 to p / 2: its length is in brackets.
const Case stepped[] = {
	{ "no stepped range (0)", "5\n", "5" + prime },
	{ "one divisor (1)", "7\n", "7" + prime },
	{ "just short of 24 runs (23)", "61\n", "61" + prime },
	{ "24 runs and 1 (25)", "67\n", "67" + prime },
	{ "just short of 32 runs (31)", "79\n", "79" + prime },
	{ "32 runs and 3 (35)", "89\n", "89" + prime },
	{ "two steps of 24 runs and 4 (52)", "127\n", "127" + prime },
	{ "just short of 64 runs (63)", "151\n", "151" + prime },
	{ "two steps of 32 runs and 2, 64 runs and 2 (66)", "157\n", "157" + prime },
	{ "two steps of 64 runs and 1 (129)", "293\n", "293" + prime },
	{ "many steps, none left over at 32 and 64 runs (32512)", "65537\n", "65537" + prime },
	{ "many steps, and one short of another left over (2095103)", "4194301\n",
	  "4194301" + prime },
	{ "many steps (8384511)", "16777213\n", "16777213" + prime },
	// A remainder left to run below 0 without its correction comes to 0 in
	// some run, at 24 and 32 runs for the first, at every width for the second.
	{ "many steps (23753977)", "47521741\n", "47521741" + prime },
	{ "many steps (67097349)", "134217869\n", "134217869" + prime },
};

INSTANTIATE_TEST_SUITE_P(Stepped, Dialogue, testing::ValuesIn(stepped));

// A loop that stopped at the square root or at the first divisor would give
// the same verdicts; only the time it takes tells. 2147483647 has 128 times
// the trial range of 16777213 but only 11 times its square root, and its even
// neighbour has the same range. The least of three runs of 16777213, in
// case one is held up; a time below a millisecond, which the program's two
// lines may share, counts as one.
TEST(Sizes, TriesTheWholeRange)
{
	auto ms = [](const std::string& number, int runs) {
		double least = 0;
		for (int i = 0; i < runs; i++) {
			const Outcome r = run(number + "\n");
			EXPECT_EQ(described(r.status), "exit status 0") << number;
			const double t =
			        std::chrono::duration<double, std::milli>(r.between_lines).count();
			if (i == 0 || t < least)
				least = t;
		}
		return std::max(least, 1.0);
	};
	const double small = ms("16777213", 3), large = ms("2147483647", 1),
	             even = ms("2147483646", 1);
	EXPECT_GE(even, large / 2) << "2147483646 was judged before its range was tried: " << even
	                           << " ms against " << large << " ms for 2147483647";
	EXPECT_GE(large, small * 36)
	        << "2147483647 took " << large << " ms, 16777213 " << small << " ms";
}

TEST(Streams, EveryFaultEndsWithStatusZero)
{
	const Outcome closed_in = run("", In::closed);
	EXPECT_EQ(shown(closed_in.out), shown(dialogue("0" + not_prime)));
	EXPECT_EQ(described(closed_in.status), "exit status 0");

	const Outcome null_in = run("", In::dev_null);
	EXPECT_EQ(shown(null_in.out), shown(dialogue("0" + not_prime)));
	EXPECT_EQ(described(null_in.status), "exit status 0");

	for (Out out : { Out::closed, Out::broken_pipe }) {
		SCOPED_TRACE(out == Out::closed ? "stdout closed" : "stdout a broken pipe");
		const Outcome r = run("17\n", In::bytes, out);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(described(r.status), "exit status 0");
	}

	const Outcome args = run("17\n", In::bytes, Out::pipe, { "4", "--help", "-", "" });
	EXPECT_EQ(shown(args.out), shown(dialogue("17" + prime)));
	EXPECT_EQ(args.err, "");
	EXPECT_EQ(described(args.status), "exit status 0");
}

// What the terminal shows for a run that is given 17: the prompt, the echo of
// the typed line, and the result line, each line ended by the terminal's CRLF.
const std::string shown_for_17 = prompt + "\r\n" + "17\r\n" + "17" + prime + "\r\n";

template <class Base> class OnPosix : public Base {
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
	ASSERT_TRUE(t.shows(shown_for_17));
	ASSERT_TRUE(t.in_raw_mode());
	EXPECT_TRUE(t.still_running(300ms)) << "ended before a key was pressed";
	t.type(GetParam().bytes);
	EXPECT_EQ(t.end(), "exit status 0");
	EXPECT_EQ(shown(t.everything()), shown(shown_for_17));
	EXPECT_EQ(t.changes(), "");
	EXPECT_EQ(shown(t.left_over()), shown(""));
}

const Key keys[] = {
	{ "letter", "a" },
	{ "Enter", "\r" },
	{ "space", " " },
	{ "Ctrl+C", "\x03" },
	{ "Ctrl+Z", "\x1a" },
	{ "Ctrl+\\", "\x1c" },
	{ "Ctrl+D", "\x04" },
	{ "Ctrl+S", "\x13" },
	{ "Escape", "\x1b" },
	{ "arrow up", "\x1b[A" },
	{ "UTF-8 letter", "\xC4\x99" },
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyWait, testing::ValuesIn(keys));

TEST_F(PosixTerminal, KeysTypedBeforeTheWaitDoNotEndIt)
{
	Terminal t;
	t.answer("17\nx\ny");
	ASSERT_TRUE(t.in_raw_mode());
	EXPECT_TRUE(t.still_running(300ms)) << "a key typed ahead ended the wait";
	t.type("a");
	EXPECT_EQ(t.end(), "exit status 0");
	EXPECT_EQ(t.changes(), "");
	EXPECT_EQ(shown(t.left_over()), shown(""));

	// The echo of the keys typed ahead comes before or after the result line,
	// as the program happens to write it; nothing else is shown.
	std::string screen = t.everything();
	const std::string result = "17" + prime + "\r\n";
	const size_t at = screen.find(result);
	ASSERT_TRUE(at != std::string::npos && at >= (prompt + "\r\n17\r\n").size())
	        << shown(screen);
	EXPECT_EQ(shown(screen.erase(at, result.size())), shown(prompt + "\r\n17\r\nx\r\ny"));
}

// A signal from outside that would end the program ends it, once the
// terminal is as it was found.
class EndingSignal : public OnPosix<testing::TestWithParam<int>> {};

TEST_P(EndingSignal, RestoresTheTerminalAndEndsByIt)
{
	const int sig = GetParam();
	Terminal t;
	t.answer("17\n");
	ASSERT_TRUE(t.in_raw_mode());
	kill(t.pid, sig);
	EXPECT_EQ(t.end(), "killed by " + signal_name(sig));
	EXPECT_EQ(shown(t.everything()), shown(shown_for_17));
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

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                         SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR,
                                         SIGIO, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX),
                         param_name);

TEST_F(PosixTerminal, NoWaitWhenInputIsNotTheTerminal)
{
	struct {
		TtyIn in;
		const char* what;
		std::string result;
	} const cases[] = {
		{ TtyIn::pipe, "a pipe", "17" + prime },
		{ TtyIn::dev_null, "/dev/null", "0" + not_prime },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Start start;
		start.in = c.in;
		Terminal t(start);
		EXPECT_EQ(t.end(), "exit status 0");
		EXPECT_EQ(shown(t.everything()), shown(prompt + "\r\n" + c.result + "\r\n"));
		EXPECT_EQ(t.changes(), "");
	}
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

// A signal found ignored or blocked when the program starts stays so, and a
// continue is seen even where it was found ignored: a key still ends the wait.
struct Found {
	const char* what;
	std::vector<int> ignored, blocked;
	int sig; // sent during the wait
};

std::ostream& operator<<(std::ostream& os, const Found& f)
{
	return os << f.what;
}

class FoundAtStart : public OnPosix<testing::TestWithParam<Found>> {};

TEST_P(FoundAtStart, StaysSo)
{
	const Found& f = GetParam();
	Start start = job();
	start.ignored = f.ignored;
	start.blocked = f.blocked;
	Terminal t(start);
	t.answer("17\n");
	ASSERT_TRUE(t.in_raw_mode());
	kill(t.pid, f.sig);
	if (f.sig == SIGSTOP) {
		ASSERT_EQ(t.next_change(), stopped_by(SIGSTOP));
		t.set(t.found()); // as a shell resets the terminal when a job stops
		t.foreground();
	}
	expect_key_ends_wait(t, shown_for_17);
}

const Found found_at_start[] = {
	{ "hangup ignored, as under nohup", { SIGHUP }, {}, SIGHUP },
	{ "interrupt blocked", {}, { SIGINT }, SIGINT },
	{ "continue ignored, then a stop and fg", { SIGCONT }, {}, SIGSTOP },
};

INSTANTIATE_TEST_SUITE_P(Signals, FoundAtStart, testing::ValuesIn(found_at_start));

// Started straight on its terminal, with no shell to stop it for, the
// program's group is orphaned: the kernel discards the stop of a SIGTSTP
// that the program has given the terminal back for, and it takes it again.
TEST_F(PosixTerminal, OrphanedStopTakesTheTerminalAgain)
{
	Terminal t;
	t.answer("17\n");
	ASSERT_TRUE(t.in_raw_mode());
	kill(t.pid, SIGTSTP);
	EXPECT_TRUE(t.still_running(300ms)) << "stopped or ended by SIGTSTP";
	expect_key_ends_wait(t, shown_for_17);
}

class StopSignal : public OnPosix<testing::TestWithParam<int>> {};

TEST_P(StopSignal, GivesTheTerminalBackAndTakesItAgain)
{
	const int sig = GetParam();
	Terminal t(job());
	ASSERT_TRUE(stopped_in_wait(t, sig));
	EXPECT_EQ(t.changes(), "") << "stopped with the terminal raw";
	// Echoed, as the terminal is as it was found; the wait drops it.
	t.type("x");
	ASSERT_TRUE(t.shows(shown_for_17 + "x"));
	t.foreground();
	expect_key_ends_wait(t, shown_for_17 + "x");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         param_name);

// A signal sent by the preloaded library at an exact point of the wait,
// where two calls must go together: the one that makes the terminal raw and
// the closing of the signal mask; the look for a signal noted and the sleep
// for a key; and, when a signal from outside is passed on, the giving back of
// the terminal and the signal's own action. A stop stops the program with the
// terminal as found, its continue takes the terminal again and a key ends
// the wait; any other signal ends the program at once.
class SignalAtPoint : public OnPosix<testing::TestWithParam<std::tuple<const char*, int>>> {
protected:
	void SetUp() override
	{
		OnPosix::SetUp();
		if (preload.empty())
			GTEST_SKIP() << "needs the library that sends the signals (--preload)";
	}
};

bool stops(int sig)
{
	return sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU;
}

TEST_P(SignalAtPoint, LeavesTheTerminalAsFound)
{
	const auto [point, sig] = GetParam();
	Start start = job();
	start.signal_at = std::string(point) + " " + std::to_string(sig);
	Terminal t(start);
	t.answer("17\n");
	// Before the library's, the same signal from outside, for the wait to pass on.
	if (point == std::string("given-back")) {
		ASSERT_TRUE(t.in_raw_mode());
		kill(t.pid, sig);
	}
	ASSERT_TRUE(t.signal_sent());
	if (stops(sig)) {
		ASSERT_EQ(t.next_change(), stopped_by(sig));
		EXPECT_EQ(t.changes(), "") << "stopped with the terminal raw";
		t.foreground();
		expect_key_ends_wait(t, shown_for_17);
	} else {
		EXPECT_EQ(t.end(), "killed by " + signal_name(sig));
		EXPECT_EQ(shown(t.everything()), shown(shown_for_17));
		EXPECT_EQ(t.changes(), "");
	}
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtPoint,
                         testing::Combine(testing::Values("taken", "sleeping", "given-back"),
                                          testing::Values(SIGTSTP, SIGTTIN, SIGTTOU, SIGINT,
                                                          SIGTERM, SIGHUP, SIGUSR1)),
                         [](const testing::TestParamInfo<std::tuple<const char*, int>>& info) {
	                         std::string point = std::get<0>(info.param);
	                         std::replace(point.begin(), point.end(), '-', '_');
	                         return point + "_" + param_name({ std::get<1>(info.param), 0 });
                         });

TEST_F(PosixTerminal, AfterStopAndContinueTakesTheResetTerminalAgain)
{
	Terminal t(job());
	ASSERT_TRUE(stopped_in_wait(t, SIGSTOP));
	t.set(t.found()); // as a shell resets the terminal when a job stops
	t.foreground();
	expect_key_ends_wait(t, shown_for_17);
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

// There it is stopped by SIGTTOU with the editor's settings untouched.
termios stop_in_background(Terminal& t)
{
	const termios editing = continue_in_background(t);
	EXPECT_EQ(t.next_change(), stopped_by(SIGTTOU));
	EXPECT_EQ(t.changes_from(editing), "");
	return editing;
}

TEST_F(PosixTerminal, ContinuedInTheBackgroundWaitsForTheForeground)
{
	Terminal t(job());
	stop_in_background(t);
	t.set(t.found()); // as the shell leaves the terminal to run fg
	t.foreground();
	expect_key_ends_wait(t, shown_for_17);
}

// As a shell's kill does for a stopped job: the signal, then a continue,
// with the job left in the background and the shell's settings on the
// terminal. After SIGSTOP, which cannot be caught, the terminal is still raw
// when the shell sets it.
TEST_F(PosixTerminal, StoppedJobEndsByASignalWithItsContinue)
{
	for (const int stop : { SIGTSTP, SIGTTOU, SIGSTOP }) {
		SCOPED_TRACE("stopped by " + signal_name(stop));
		Terminal t(job());
		termios settings = t.found();
		if (stop == SIGTTOU) {
			settings = stop_in_background(t);
		} else {
			ASSERT_TRUE(stopped_in_wait(t, stop));
			if (stop == SIGSTOP) {
				settings = line_editor(t);
				t.set(settings);
			}
		}
		kill(t.pid, SIGTERM);
		t.background();
		EXPECT_EQ(t.end(), "killed by SIGTERM");
		EXPECT_EQ(t.changes_from(settings), "");
	}
}

// SIGTTOU and SIGTTIN ignored, as after a shell's trap '' TTOU TTIN, or
// SIGTTOU blocked: nothing stops the job continued in the background, and
// there it must leave the terminal and the keys typed at the shell alone.
Start job_ignoring_stops(bool blocked = false)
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

class StopsIgnored : public OnPosix<testing::TestWithParam<std::tuple<bool, bool>>> {};

TEST_P(StopsIgnored, TakesTheTerminalOnlyInTheForeground)
{
	const auto [blocked, with_continue] = GetParam();
	Terminal t(job_ignoring_stops(blocked));
	run_on_in_background(t);
	EXPECT_EQ(shown(t.left_over()), shown("x"));
	t.set(t.found());
	if (with_continue)
		t.foreground();
	else
		t.hand_over();
	expect_key_ends_wait(t, shown_for_17);
}

INSTANTIATE_TEST_SUITE_P(
        Foreground, StopsIgnored, testing::Combine(testing::Bool(), testing::Bool()),
        [](const testing::TestParamInfo<std::tuple<bool, bool>>& info) {
	        return std::string(std::get<0>(info.param) ? "SIGTTOU_blocked_" : "ignored_") +
	               (std::get<1>(info.param) ? "fg" : "handed_over_without_a_continue");
        });

TEST_F(PosixTerminal, StopsIgnoredEndsByASignalInTheBackground)
{
	Terminal t(job_ignoring_stops());
	const termios editing = run_on_in_background(t);
	kill(t.pid, SIGTERM);
	EXPECT_EQ(t.end(), "killed by SIGTERM");
	EXPECT_EQ(t.changes_from(editing), "");
	EXPECT_EQ(shown(t.left_over()), shown("x"));
}

// The wait through sequences of job-control events, as a shell user meets
// them: the number typed, stops and ending signals sent from outside, fg
// and bg from the parent that plays the shell, and a key. One event of a row
// may bring more signals, sent by the preloaded library at a point of the
// wait, the first time the program reaches it or a later time, or from
// outside once the program has stopped. After each step the program and the terminal are as
// written beside it.
enum class Tty { as_found, raw };

struct Event {
	enum Kind { line, signal, fg, bg, key } kind;
	int sig = 0;
	// The library's point, or "stopped", and the signals sent there.
	const char* at = nullptr;
	std::vector<int> more;
};

const Event line = { Event::line }, fg = { Event::fg }, bg = { Event::bg }, key = { Event::key };

// A signal from outside, and a copy of it, or another, at a point.
Event sent(int sig, const char* at = nullptr, int copy = 0)
{
	return { Event::signal, sig, at, { copy ? copy : sig } };
}

// An event with signals sent by the library at a point, as "taken" or
// "sleeping#2".
Event with(Event e, const char* at, std::vector<int> signals)
{
	e.at = at;
	e.more = std::move(signals);
	return e;
}

std::ostream& operator<<(std::ostream& os, const Event& e)
{
	const char* const names[] = { "17 typed", "", "fg", "bg", "a key" };
	os << (e.kind == Event::signal ? signal_name(e.sig) : names[e.kind]);
	for (size_t i = 0; i < e.more.size() && e.at; i++)
		os << (i ? " and " : " with ") << signal_name(e.more[i]);
	if (e.at)
		os << " at " << e.at;
	return os;
}

struct Step {
	Event event;
	const char* process; // as described() says it
	Tty terminal;
};

struct Sequence {
	const char* name;
	std::vector<int> ignored; // when the program starts
	std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, const Sequence& s)
{
	return os << s.name;
}

std::string expected(const Step& step)
{
	return step.process + std::string(", terminal ") +
	       (step.terminal == Tty::raw ? "raw" : "as found");
}

// Still running means, once the terminal is as awaited, with no change for a
// while after.
std::string observed(Terminal& t, const Step& step)
{
	const bool running = step.process == std::string("still running");
	if (running && step.terminal == Tty::raw)
		(void)t.in_raw_mode();
	const std::string process = t.next_change(running ? 300ms : patience.reaction);
	const std::string changes = t.changes();
	return process + ", terminal " +
	       (changes.empty() ? "as found"
	        : t.raw()       ? "raw"
	                        : "changed: " + changes);
}

bool from_library(const Event& e)
{
	return e.at && e.at != std::string("stopped");
}

class JobControl : public OnPosix<testing::TestWithParam<Sequence>> {};

TEST_P(JobControl, EachStepLeavesTheStateWrittenDown)
{
	const Sequence& s = GetParam();
	Start start = job();
	start.ignored = s.ignored;
	for (const Step& step : s.steps)
		if (from_library(step.event)) {
			start.signal_at = step.event.at;
			for (int sig : step.event.more)
				start.signal_at += " " + std::to_string(sig);
		}
	if (!start.signal_at.empty() && preload.empty())
		GTEST_SKIP() << "needs the library that sends the signals (--preload)";
	Terminal t(start);
	for (size_t i = 0; i < s.steps.size(); i++) {
		const Step& step = s.steps[i];
		const Event& e = step.event;
		if (e.kind == Event::line)
			t.answer("17\n");
		else if (e.kind == Event::signal)
			kill(t.pid, e.sig);
		else if (e.kind == Event::fg)
			t.foreground();
		else if (e.kind == Event::bg)
			t.background();
		else
			t.type("a");
		if (from_library(e))
			ASSERT_TRUE(t.signal_sent());
		ASSERT_EQ(observed(t, step), expected(step)) << "after step " << i + 1 << ", " << e;
		if (e.at && !from_library(e))
			for (int sig : e.more)
				kill(t.pid, sig);
	}
	EXPECT_EQ(shown(t.everything()), shown(shown_for_17));
}

const Tty raw = Tty::raw, as_found = Tty::as_found;

const Sequence sequences[] = {
	{ "SIGTSTP_again_after_fg_up_to_a_third_stop",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTTIN_again_after_fg_up_to_a_third_stop",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTTIN), "stopped by SIGTTIN", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTIN), "stopped by SIGTTIN", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTIN), "stopped by SIGTTIN", as_found },
	    { fg, "still running", raw },
	    { sent(SIGHUP), "killed by SIGHUP", as_found } } },
	{ "SIGTTOU_again_after_fg_up_to_a_third_stop",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTTOU), "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTOU), "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTOU), "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { sent(SIGUSR1), "killed by SIGUSR1", as_found } } },
	{ "each_kind_of_stop_after_another",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTIN), "stopped by SIGTTIN", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTOU), "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { sent(SIGINT), "killed by SIGINT", as_found } } },
	{ "a_stop_after_bg_and_fg",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { bg, "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTIN), "stopped by SIGTTIN", as_found },
	    { bg, "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTERM), "killed by SIGTERM", as_found } } },
	{ "SIGTSTP_with_its_copy_as_the_sleep_breaks",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTSTP, "woken"), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTTIN_with_its_copy_as_the_sleep_breaks",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTTIN, "woken"), "stopped by SIGTTIN", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTIN), "stopped by SIGTTIN", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTTOU_with_its_copy_as_the_sleep_breaks",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTTOU, "woken"), "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTOU), "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTSTP_with_its_copy_once_the_terminal_is_given_back",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTSTP, "given-back"), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTTIN_with_its_copy_once_the_terminal_is_given_back",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTTIN, "given-back"), "stopped by SIGTTIN", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTIN), "stopped by SIGTTIN", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTTOU_with_its_copy_once_the_terminal_is_given_back",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTTOU, "given-back"), "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTOU), "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTSTP_with_its_copy_once_its_found_action_is_set",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTSTP, "found-action"), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTTIN_with_its_copy_once_its_found_action_is_set",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTTIN, "found-action"), "stopped by SIGTTIN", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTIN), "stopped by SIGTTIN", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTTOU_with_its_copy_once_its_found_action_is_set",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTTOU, "found-action"), "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTOU), "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTSTP_with_its_copy_once_stopped",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTSTP, "stopped"), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	// Stops of two kinds that come before the program has stopped make one
	// stop, whether the second is still to be delivered or both have been.
	{ "SIGTTOU_with_a_SIGTSTP_as_the_sleep_breaks",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTTOU, "woken", SIGTSTP), "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTTOU_and_SIGTSTP_as_the_terminal_is_taken",
	  {},
	  { { with(line, "taken", { SIGTTOU, SIGTSTP }), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { sent(SIGTTOU), "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	// After a stop and fg the wait sleeps and takes the terminal as it did
	// the first time, with the mask as closed as before the stop.
	{ "SIGTSTP_again_as_the_wait_sleeps_after_fg",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { with(fg, "sleeping#2", { SIGTSTP }), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTTIN_again_as_the_wait_sleeps_after_fg",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTTIN), "stopped by SIGTTIN", as_found },
	    { with(fg, "sleeping#2", { SIGTTIN }), "stopped by SIGTTIN", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTTOU_again_as_the_wait_sleeps_after_fg",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTTOU), "stopped by SIGTTOU", as_found },
	    { with(fg, "sleeping#2", { SIGTTOU }), "stopped by SIGTTOU", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTSTP_again_as_the_terminal_is_taken_after_fg",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { with(fg, "taken#2", { SIGTSTP }), "stopped by SIGTSTP", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
	{ "SIGTERM_as_the_wait_sleeps_after_fg",
	  {},
	  { { line, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { with(fg, "sleeping#2", { SIGTERM }), "killed by SIGTERM", as_found } } },
	// Continued in the background, it waits without the terminal, and a
	// SIGTTOU from outside does nothing.
	{ "SIGTTOU_ignored_bg_waits_until_an_ending_signal",
	  { SIGTTOU },
	  { { line, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { bg, "still running", as_found },
	    { sent(SIGTTOU), "still running", as_found },
	    { sent(SIGTERM), "killed by SIGTERM", as_found } } },
	{ "SIGTTOU_ignored_bg_waits_until_fg",
	  { SIGTTOU },
	  { { line, "still running", raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { bg, "still running", as_found },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { bg, "still running", as_found },
	    { fg, "still running", raw },
	    { key, "exit status 0", as_found } } },
};

INSTANTIATE_TEST_SUITE_P(Sequences, JobControl, testing::ValuesIn(sequences),
                         [](const testing::TestParamInfo<Sequence>& info) {
	                         return std::string(info.param.name);
                         });

// Standard input a terminal that is not the program's controlling terminal,
// as under setsid or with PROG < /dev/pts/N: no job control applies, and the
// terminal is left as found whether a key or a signal ends the wait.
class NotControlling : public OnPosix<testing::TestWithParam<std::tuple<Controlling, int>>> {};

TEST_P(NotControlling, LeavesTheTerminalAsFound)
{
	const auto [controlling, sig] = GetParam();
	Start start;
	start.controlling = controlling;
	Terminal t(start);
	t.answer("17\n");
	ASSERT_TRUE(t.shows(shown_for_17));
	ASSERT_TRUE(t.in_raw_mode());
	if (sig == 0) {
		t.type("a");
		EXPECT_EQ(t.end(), "exit status 0");
	} else {
		kill(t.pid, sig);
		EXPECT_EQ(t.end(), "killed by " + signal_name(sig));
	}
	EXPECT_EQ(t.changes(), "");
}

std::string way_out_name(const testing::TestParamInfo<std::tuple<Controlling, int>>& info)
{
	const Controlling controlling = std::get<0>(info.param);
	const int sig = std::get<1>(info.param);
	return std::string(controlling == Controlling::none ? "none_" : "another_") +
	       (sig == 0 ? "key" : param_name({ sig, 0 }));
}

INSTANTIATE_TEST_SUITE_P(Controlling, NotControlling,
                         testing::Combine(testing::Values(Controlling::none, Controlling::another),
                                          testing::Values(0, SIGTERM, SIGHUP, SIGINT)),
                         way_out_name);

// The terminal hangs up while the program waits, and no SIGHUP ends it: the
// terminal is not its controlling one, or it ignores the hangup, as under
// nohup, in the foreground or run on in the background. The wait ends.
struct HangUp {
	const char* what;
	Start start;
};

std::ostream& operator<<(std::ostream& os, const HangUp& h)
{
	return os << h.what;
}

class HangsUp : public OnPosix<testing::TestWithParam<HangUp>> {};

TEST_P(HangsUp, EndsTheWait)
{
	const Start& start = GetParam().start;
	Terminal t(start);
	if (start.as_job) {
		run_on_in_background(t);
	} else {
		t.answer("17\n");
		ASSERT_TRUE(t.in_raw_mode());
	}
	t.hang_up();
	EXPECT_EQ(t.end(), "exit status 0");
}

Start started(Controlling controlling, std::vector<int> ignored = {})
{
	Start start;
	start.controlling = controlling;
	start.ignored = std::move(ignored);
	return start;
}

const HangUp hang_ups[] = {
	{ "no controlling terminal", started(Controlling::none) },
	{ "another controlling terminal", started(Controlling::another) },
	{ "hangup ignored", started(Controlling::this_one, { SIGHUP }) },
	{ "hangup ignored, run on in the background",
	  [] {
	          Start start = job_ignoring_stops();
	          start.ignored.push_back(SIGHUP);
	          return start;
	  }() },
};

INSTANTIATE_TEST_SUITE_P(Starts, HangsUp, testing::ValuesIn(hang_ups));

TEST_F(PosixTerminal, OutputToAPipeHasTheVerdictBeforeTheKey)
{
	Start start;
	start.out_to_pipe = true;
	Terminal t(start);
	ASSERT_TRUE(t.piped(prompt + "\n"));
	t.type("17\n");
	ASSERT_TRUE(t.in_raw_mode());
	EXPECT_TRUE(t.piped(dialogue("17" + prime)));
	EXPECT_TRUE(t.still_running(300ms)) << "ended before a key was pressed";
	t.type("a");
	EXPECT_EQ(t.end(), "exit status 0");
	EXPECT_EQ(t.changes(), "");
}

// As in (echo 17; sleep 10) | PROG: no key is waited for on a pipe.
TEST_F(PosixTerminal, NoWaitOnAPipeLeftOpen)
{
	const Outcome r = run("17\n", In::held_open);
	EXPECT_EQ(shown(r.out), shown(dialogue("17" + prime)));
	EXPECT_EQ(described(r.status), "exit status 0");
}

// The program writes no file, not even in the folder it runs in.
TEST(Streams, LeavesTheWorkingFolderEmpty)
{
	const Folder folder;
	const Outcome r = run("17\n", In::bytes, Out::pipe, {}, folder.path.c_str());
	EXPECT_EQ(shown(r.out), shown(dialogue("17" + prime)));
	EXPECT_EQ(described(r.status), "exit status 0");
	std::string files;
	for (const auto& entry : std::filesystem::directory_iterator(folder.path))
		files += entry.path().filename().string() + " ";
	EXPECT_EQ(files, "");
}

// The Linux package's launcher, and the run command that runs the program
// through it: on a terminal the letters come in the terminal's character
// set, or as the nearest ASCII letters where it has none; into a pipe the
// program's bytes pass unchanged. The launcher is one job with the program.
template <class Base> class ThroughLauncher : public Base {
protected:
	void SetUp() override
	{
		if (!launcher && !run_command)
			GTEST_SKIP() << "run on the package's launcher, and on sh build.sh run";
	}
};

const std::string utf8_prompt = "podaj liczb\xC4\x99 ca\xC5\x82kowit\xC4\x85";
const std::string utf8_result_for_17 = "17jest liczb\xC4\x85 pierwsz\xC4\x85\r\n";
const std::string utf8_shown_for_17 = utf8_prompt + "\r\n17\r\n" + utf8_result_for_17;

// Shows the prompt's line before any input, then the rest of screen for 17
// typed, and ends on a key.
void expect_dialogue(Terminal& t, const std::string& screen)
{
	ASSERT_TRUE(t.shows(screen.substr(0, screen.find("\r\n") + 2), patience.prompt));
	t.type("17\n");
	ASSERT_TRUE(t.shows(screen));
	expect_key_ends_wait(t, screen);
}

// The locale that the environment names for the character type is LC_ALL,
// else LC_CTYPE, else LANG, the first that is not empty; where it is not
// installed, as often when SSH brings the client's LANG, its name gives the
// character set.
struct Letters {
	const char* what;
	const char* environment; // LC_ALL, LC_CTYPE and LANG as a shell sets them
	bool installed;          // or LOCPATH is an empty folder
	TtyIn in;
	bool out_to_pipe;
	std::string screen, piped;
};

std::ostream& operator<<(std::ostream& os, const Letters& l)
{
	return os << l.what;
}

class LauncherLetters : public ThroughLauncher<testing::TestWithParam<Letters>> {};

TEST_P(LauncherLetters, ComeAsTheTerminalDrawsThem)
{
	const Letters& l = GetParam();
	Start start;
	start.in = l.in;
	start.out_to_pipe = l.out_to_pipe;
	start.environment = { "LC_ALL=", "LC_CTYPE=", "LANG=" };
	std::istringstream entries(l.environment);
	for (std::string entry; entries >> entry;)
		start.environment.push_back(entry);
	const Folder no_locales;
	if (!l.installed)
		start.environment.push_back("LOCPATH=" + no_locales.path.string());
	Terminal t(start);
	if (l.out_to_pipe) {
		ASSERT_TRUE(t.piped(prompt + "\n"));
		t.type("17\n");
		ASSERT_TRUE(t.in_raw_mode());
		EXPECT_TRUE(t.piped(l.piped));
		t.type("a");
		EXPECT_EQ(t.end(), "exit status 0");
		EXPECT_EQ(shown(t.everything()), shown(l.screen));
	} else if (l.in == TtyIn::terminal) {
		expect_dialogue(t, l.screen);
	} else {
		ASSERT_TRUE(t.shows(l.screen, patience.prompt));
		EXPECT_EQ(t.end(), "exit status 0");
		EXPECT_EQ(shown(t.everything()), shown(l.screen));
	}
	EXPECT_EQ(t.changes(), "");
}

const std::string iso_8859_2_shown_for_17 =
        "podaj liczb\xEA ca\xB3kowit\xB1\r\n17\r\n17jest liczb\xB1 pierwsz\xB1\r\n";
const std::string ascii_shown_for_17 = "podaj liczbe calkowita\r\n17\r\n17jest liczba pierwsza\r\n";

const Letters letters[] = {
	{ "UTF-8 terminal", "LC_ALL=C.UTF-8", true, TtyIn::terminal, false, utf8_shown_for_17, "" },
	{ "ISO-8859-2 terminal", "LC_ALL=pl_PL.ISO-8859-2", true, TtyIn::terminal, false,
	  iso_8859_2_shown_for_17, "" },
	{ "ASCII terminal", "LC_ALL=C", true, TtyIn::terminal, false, ascii_shown_for_17, "" },
	{ "input a pipe, UTF-8 terminal", "LC_ALL=C.UTF-8", true, TtyIn::pipe, false,
	  utf8_prompt + "\r\n" + utf8_result_for_17, "" },
	{ "output a pipe, UTF-8 locale", "LC_ALL=C.UTF-8", true, TtyIn::terminal, true, "17\r\n",
	  prompt + "\n17" + prime + "\n" },
	{ "UTF-8 locale not installed", "LANG=pl_PL.UTF-8", false, TtyIn::terminal, false,
	  utf8_shown_for_17, "" },
	{ "UTF-8 spelled utf8, not installed", "LANG=pl_PL.utf8", false, TtyIn::terminal, false,
	  utf8_shown_for_17, "" },
	{ "UTF-8 with a modifier, not installed", "LANG=sr_RS.UTF-8@latin", false, TtyIn::terminal,
	  false, utf8_shown_for_17, "" },
	{ "LC_CTYPE before LANG, not installed", "LC_CTYPE=pl_PL.ISO-8859-2 LANG=pl_PL.UTF-8",
	  false, TtyIn::terminal, false, iso_8859_2_shown_for_17, "" },
	{ "LC_ALL=C before LANG not installed", "LC_ALL=C LANG=pl_PL.UTF-8", false, TtyIn::terminal,
	  false, ascii_shown_for_17, "" },
	{ "a set iconv does not know, not installed", "LANG=pl_PL.NO-SUCH-SET", false,
	  TtyIn::terminal, false, ascii_shown_for_17, "" },
	{ "no set in the name, not installed", "LANG=pl_PL", false, TtyIn::terminal, false,
	  ascii_shown_for_17, "" },
};

INSTANTIATE_TEST_SUITE_P(Locales, LauncherLetters, testing::ValuesIn(letters));

Start utf8_job()
{
	Start start = job();
	start.environment = { "LC_ALL=C.UTF-8" };
	return start;
}

using LauncherJob = ThroughLauncher<testing::Test>;

// Ctrl+Z at the prompt stops the program, the launcher and its filter, and
// fg continues them where they were. In the wait, Ctrl+Z is a key.
TEST_F(LauncherJob, CtrlZAtThePromptStopsItAllAndFgGoesOn)
{
	Terminal t(utf8_job());
	ASSERT_TRUE(t.shows(utf8_prompt + "\r\n", patience.prompt));
	t.type("\x1a");
	ASSERT_EQ(t.next_change(), stopped_by(SIGTSTP));
	EXPECT_EQ(t.holding(false), "") << "still running in the stopped job";
	EXPECT_EQ(t.changes(), "");
	t.foreground();
	t.type("17\n");
	// After the terminal's echo of Ctrl+Z.
	const std::string screen = utf8_prompt + "\r\n^Z17\r\n" + utf8_result_for_17;
	ASSERT_TRUE(t.shows(screen));
	expect_key_ends_wait(t, screen);
}

TEST_F(LauncherJob, CtrlCAtThePromptEndsItAll)
{
	Terminal t(utf8_job());
	ASSERT_TRUE(t.shows(utf8_prompt + "\r\n", patience.prompt));
	t.type("\x03");
	EXPECT_EQ(t.end(), "killed by SIGINT");
	EXPECT_EQ(t.holding(true), "") << "left running";
	EXPECT_EQ(shown(t.everything()), shown(utf8_prompt + "\r\n^C"));
	EXPECT_EQ(t.changes(), "");
}

// A program ended by a signal of its own, the launcher ends as a shell
// reports it.
TEST_F(LauncherJob, EndsWithTheProgramsStatus)
{
	Terminal t(utf8_job());
	ASSERT_TRUE(t.shows(utf8_prompt + "\r\n", patience.prompt));
	t.type("17\n");
	ASSERT_TRUE(t.shows(utf8_shown_for_17));
	ASSERT_TRUE(t.in_raw_mode());
	const pid_t program = t.holder_running("algorytm liczby pierwsze");
	ASSERT_NE(program, 0) << "the program does not hold the terminal";
	kill(program, SIGTERM);
	EXPECT_EQ(t.end(), "exit status 143");
	EXPECT_EQ(t.holding(true), "") << "left running";
	EXPECT_EQ(t.changes(), "");
}

// Cases on the launcher's file, started by its path: the runner's command.
class LauncherFile : public testing::Test {
protected:
	void SetUp() override
	{
		if (!launcher)
			GTEST_SKIP() << "run on the package's launcher";
	}
	const Folder folder;
};

// Through a relative link to an absolute one, from the links' folder.
TEST_F(LauncherFile, RunsThroughSymbolicLinksFromAnotherFolder)
{
	std::filesystem::create_directory(folder.path / "links");
	std::filesystem::create_symlink(std::filesystem::absolute(command[0]),
	                                folder.path / "links" / "launcher");
	std::filesystem::create_symlink("links/launcher", folder.path / "uruchom");
	Start start;
	start.environment = { "LC_ALL=C.UTF-8" };
	start.command = { "./uruchom" };
	const std::string where = folder.path.string();
	start.folder = where.c_str();
	Terminal t(start);
	expect_dialogue(t, utf8_shown_for_17);
}

// Copied out alone, it says so on standard error and ends with status 1.
TEST_F(LauncherFile, AloneSaysWhatItLacks)
{
	std::filesystem::copy_file(command[0], folder.path / "uruchom");
	Start start;
	start.out_to_pipe = true;
	start.command = { (folder.path / "uruchom").string() };
	Terminal t(start);
	const std::string message =
	        "Nie znaleziono programu obok uruchom. / The program is not beside uruchom:\r\n"
	        "    " +
	        (folder.path / "bin/algorytm liczby pierwsze").string() +
	        "\r\n"
	        "Rozpakuj cale archiwum i uruchom uruchom z rozpakowanego katalogu.\r\n"
	        "Unpack the whole archive and start uruchom from the unpacked folder.\r\n";
	EXPECT_TRUE(t.shows(message));
	EXPECT_EQ(t.end(), "exit status 1");
	EXPECT_EQ(shown(t.everything()), shown(message));
}

TEST(WineConsole, ShowsTheResultThenWaitsSilentlyForAKey)
{
	if (!windows)
		GTEST_SKIP() << "only the Windows build has the console's wait";
	Terminal t;
	ASSERT_TRUE(t.draws("podaj liczb", patience.prompt));
	// The console takes the terminal over a moment after it first draws.
	std::this_thread::sleep_for(2s);
	t.type("17\r");
	ASSERT_TRUE(t.draws("17jest liczb"));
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
	for (const char* nag : { "press", "any key", "continue", "naci" })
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
	if (first + 1 < argc && std::string(argv[first]) == "--preload") {
		set_preload(argv[first + 1]);
		first += 2;
	}
	if (first < argc && std::string(argv[first]) == "--windows") {
		windows = true;
		newline = "\r\n";
		first++;
	} else if (first < argc && std::string(argv[first]) == "--run-command") {
		run_command = true;
		first++;
	} else if (first < argc && std::string(argv[first]) == "--launcher") {
		launcher = true;
		first++;
	}
	command.assign(argv + first, argv + argc);
	if (command.empty() && !GTEST_FLAG_GET(list_tests)) {
		fprintf(stderr,
		        "usage: %s [gtest flags] [--preload NAME=VALUE] "
		        "[--windows | --run-command | --launcher] COMMAND...\n",
		        argv[0]);
		return 2;
	}
	if (!command.empty())
		set_patience(run_command);
	// A program that stops reading must not end the test runner.
	signal(SIGPIPE, SIG_IGN);
	become_subreaper();
	const int failed = RUN_ALL_TESTS();
	remove_links();
	return failed;
}
