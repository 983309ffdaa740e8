// The key wait and its signals on Linux: any key ends it showing nothing;
// an ending signal, a stop and a continue, from outside or sent by the
// preloaded library at an exact point of the wait, leave the terminal as
// found; and signals ignored or blocked at start stay so.

#include "steps.h"

#include <signal.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Key {
	const char* what;
	std::string bytes;
};

std::ostream& operator<<(std::ostream& os, const Key& k)
{
	return os << k.what << " " << literal(k.bytes);
}

class KeyWait : public OnPosix<testing::TestWithParam<Key>> {};

TEST_P(KeyWait, EndsOnTheKeyShowingNothing)
{
	Terminal t;
	ASSERT_TRUE(t.answer("17\n"));
	ASSERT_TRUE(t.shows(screen_for_17));
	ASSERT_TRUE(t.in_raw_mode());
	EXPECT_TRUE(t.still_running(300ms)) << "ended before a key was pressed";
	t.type(GetParam().bytes);
	EXPECT_EQ(t.end(), "exit status 0");
	EXPECT_EQ(bytes(t.everything()), bytes(screen_for_17));
	EXPECT_EQ(t.changes(), "");
	EXPECT_EQ(bytes(t.left_over()), bytes(""));
}

const Key keys[] = {
	{ "letter", "a" },
	{ "Enter", "\r" },
	{ "space", " " },
	{ "Ctrl+C", "\x03" },
	{ "Ctrl+Z", "\x1a" },
	{ "Ctrl+backslash", "\x1c" },
	{ "Ctrl+D", "\x04" },
	{ "Ctrl+S", "\x13" },
	{ "Escape", "\x1b" },
	{ "arrow up", "\x1b[A" },
	{ "UTF-8 letter", "\xC4\x99" },
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyWait, testing::ValuesIn(keys), row_name<Key>);

// The wait itself, one case each: keys typed before it, input that is no
// terminal, and the stops, continues and signals of a job.
using Waiting = OnPosix<testing::Test>;

TEST_F(Waiting, KeysTypedBeforeTheWaitDoNotEndIt)
{
	Terminal t;
	ASSERT_TRUE(t.answer("17\nx\ny"));
	ASSERT_TRUE(t.in_raw_mode());
	EXPECT_TRUE(t.still_running(300ms)) << "a key typed ahead ended the wait";
	t.type("a");
	EXPECT_EQ(t.end(), "exit status 0");
	EXPECT_EQ(t.changes(), "");
	EXPECT_EQ(bytes(t.left_over()), bytes(""));

	// The echo of the keys typed ahead comes before or after the result line,
	// as the program happens to write it; nothing else is shown.
	std::string screen = t.everything();
	const std::string result = "17" + prime + "\r\n";
	const size_t at = screen.find(result);
	ASSERT_TRUE(at != std::string::npos && at >= (prompt + "\r\n17\r\n").size())
	        << literal(screen);
	EXPECT_EQ(bytes(screen.erase(at, result.size())), bytes(prompt + "\r\n17\r\nx\r\ny"));
}

// A signal from outside that would end the program ends it, once the
// terminal is as it was found.
class EndingSignal : public OnPosix<testing::TestWithParam<Signal>> {};

TEST_P(EndingSignal, RestoresTheTerminalAndEndsByIt)
{
	const int sig = GetParam();
	Terminal t;
	ASSERT_TRUE(t.answer("17\n"));
	ASSERT_TRUE(t.in_raw_mode());
	t.send(sig);
	EXPECT_EQ(t.end(), "killed by " + signal_name(sig));
	EXPECT_EQ(bytes(t.everything()), bytes(screen_for_17));
	EXPECT_EQ(t.changes(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                         SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR,
                                         SIGIO, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX),
                         signal_row_name);

struct NotATerminal {
	const char* what;
	TtyIn in;
	std::string result;
};

std::ostream& operator<<(std::ostream& os, const NotATerminal& n)
{
	return os << n.what;
}

class NoWait : public OnPosix<testing::TestWithParam<NotATerminal>> {};

TEST_P(NoWait, WhenInputIsNotTheTerminal)
{
	const NotATerminal& n = GetParam();
	Start start;
	start.in = n.in;
	Terminal t(start);
	EXPECT_EQ(t.end(), "exit status 0");
	EXPECT_EQ(bytes(t.everything()), bytes(prompt + "\r\n" + n.result + "\r\n"));
	EXPECT_EQ(t.changes(), "");
}

const NotATerminal not_a_terminal[] = {
	{ "a pipe", TtyIn::pipe, "17" + prime },
	{ "dev null", TtyIn::dev_null, "0" + not_prime },
};
INSTANTIATE_TEST_SUITE_P(Inputs, NoWait, testing::ValuesIn(not_a_terminal), row_name<NotATerminal>);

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
	Start start = as_job();
	start.ignored = f.ignored;
	start.blocked = f.blocked;
	Terminal t(start);
	ASSERT_TRUE(t.answer("17\n"));
	ASSERT_TRUE(t.in_raw_mode());
	t.send(f.sig);
	if (f.sig == SIGSTOP) {
		ASSERT_EQ(t.next_change(), stopped_by(SIGSTOP));
		t.set(t.found()); // as a shell resets the terminal when a job stops
		t.foreground();
	}
	ASSERT_TRUE(key_ends_wait(t, screen_for_17));
}

const Found found_at_start[] = {
	{ "hangup ignored, as under nohup", { SIGHUP }, {}, SIGHUP },
	{ "interrupt blocked", {}, { SIGINT }, SIGINT },
	{ "continue ignored, then a stop and fg", { SIGCONT }, {}, SIGSTOP },
};

INSTANTIATE_TEST_SUITE_P(Signals, FoundAtStart, testing::ValuesIn(found_at_start), row_name<Found>);

// Started straight on its terminal, with no shell to stop it for, the
// program's group is orphaned: the kernel discards the stop of a SIGTSTP
// that the program has given the terminal back for, and it takes it again.
TEST_F(Waiting, OrphanedStopTakesTheTerminalAgain)
{
	Terminal t;
	ASSERT_TRUE(t.answer("17\n"));
	ASSERT_TRUE(t.in_raw_mode());
	t.send(SIGTSTP);
	EXPECT_TRUE(t.still_running(300ms)) << "stopped or ended by SIGTSTP";
	ASSERT_TRUE(key_ends_wait(t, screen_for_17));
}

class StopSignal : public OnPosix<testing::TestWithParam<Signal>> {};

TEST_P(StopSignal, GivesTheTerminalBackAndTakesItAgain)
{
	const int sig = GetParam();
	Terminal t(as_job());
	ASSERT_TRUE(stopped_in_wait(t, sig));
	EXPECT_EQ(t.changes(), "") << "stopped with the terminal raw";
	// Echoed, as the terminal is as it was found; the wait drops it.
	t.type("x");
	ASSERT_TRUE(t.shows(screen_for_17 + "x"));
	t.foreground();
	ASSERT_TRUE(key_ends_wait(t, screen_for_17 + "x"));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         signal_row_name);

// A signal sent by the preloaded library at an exact point of the wait,
// where two calls must go together: the one that makes the terminal raw and
// the closing of the signal mask; the look for a signal noted and the sleep
// for a key; and, when a signal from outside is passed on, the giving back of
// the terminal and the signal's own action. A stop stops the program with the
// terminal as found, its continue takes the terminal again and a key ends
// the wait; any other signal ends the program at once.
class SignalAtPoint : public OnPosix<testing::TestWithParam<std::tuple<std::string, Signal>>> {};

bool stops(int sig)
{
	return sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU;
}

TEST_P(SignalAtPoint, LeavesTheTerminalAsFound)
{
	const auto [point, sig] = GetParam();
	Start start = as_job();
	start.signal_at = std::string(point) + " " + std::to_string(sig);
	if (const char* why = without_library(start))
		GTEST_SKIP() << why;
	Terminal t(start);
	ASSERT_TRUE(t.answer("17\n"));
	// Before the library's, the same signal from outside, for the wait to pass on.
	if (point == std::string("given-back")) {
		ASSERT_TRUE(t.in_raw_mode());
		t.send(sig);
	}
	ASSERT_TRUE(t.signal_sent());
	if (stops(sig)) {
		ASSERT_EQ(t.next_change(), stopped_by(sig));
		EXPECT_EQ(t.changes(), "") << "stopped with the terminal raw";
		t.foreground();
		ASSERT_TRUE(key_ends_wait(t, screen_for_17));
	} else {
		EXPECT_EQ(t.end(), "killed by " + signal_name(sig));
		EXPECT_EQ(bytes(t.everything()), bytes(screen_for_17));
		EXPECT_EQ(t.changes(), "");
	}
}

INSTANTIATE_TEST_SUITE_P(
        Signals, SignalAtPoint,
        testing::Combine(testing::Values("taken", "sleeping", "given-back"),
                         testing::Values(SIGTSTP, SIGTTIN, SIGTTOU, SIGINT, SIGTERM, SIGHUP,
                                         SIGUSR1)),
        [](const testing::TestParamInfo<std::tuple<std::string, Signal>>& info) {
	        std::string point = std::get<0>(info.param);
	        std::replace(point.begin(), point.end(), '-', '_');
	        return point + "_" + signal_row_name({ std::get<1>(info.param), 0 });
        });

// A signal to the whole job as the program waits, which the preloaded
// library holds just before the program gives the terminal back, until the
// parent that plays the shell has taken the terminal back: it does so the
// moment the process it waits for ends or stops, as dash does. The terminal
// is as found when the shell has it again only where that process is the
// program itself, which ends or stops only once it has given the terminal
// back. Run on the program alone, and on the launcher in its legs.
class SignalToTheJob : public OnPosix<testing::TestWithParam<Signal>> {};

TEST_P(SignalToTheJob, LeavesTheTerminalAsFoundWhenTheShellHasItBack)
{
	const int sig = GetParam();
	Start start = as_job();
	start.environment = { "LC_ALL=C.UTF-8" };
	start.signal_at = "giving-back hold";
	if (const char* why = without_library(start))
		GTEST_SKIP() << why;
	Terminal t(start);
	ASSERT_TRUE(t.answer("17\n"));
	ASSERT_TRUE(t.in_raw_mode());
	t.send_to_job(sig);
	ASSERT_TRUE(t.signal_sent());
	if (stops(sig)) {
		ASSERT_EQ(t.next_change(), stopped_by(sig));
		EXPECT_EQ(t.changes(), "") << "stopped with the terminal raw";
		t.foreground();
		ASSERT_TRUE(t.in_raw_mode()) << "the terminal was not taken again";
		t.type("a");
		EXPECT_EQ(t.end(), "exit status 0");
	} else {
		EXPECT_EQ(t.end(), "killed by " + signal_name(sig));
		EXPECT_EQ(t.holding(true), "") << "left running";
	}
	EXPECT_EQ(t.changes(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalToTheJob,
                         testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN,
                                         SIGTTOU),
                         signal_row_name);

TEST_F(Waiting, AfterStopAndContinueTakesTheResetTerminalAgain)
{
	Terminal t(as_job());
	ASSERT_TRUE(stopped_in_wait(t, SIGSTOP));
	t.set(t.found()); // as a shell resets the terminal when a job stops
	t.foreground();
	ASSERT_TRUE(key_ends_wait(t, screen_for_17));
}

// There it is stopped by SIGTTOU with the editor's settings untouched.
testing::AssertionResult stop_in_background(Terminal& t, termios& editing)
{
	if (auto continued = continue_in_background(t, editing); !continued)
		return continued;
	if (const std::string change = t.next_change(); change != stopped_by(SIGTTOU))
		return testing::AssertionFailure() << "in the background: " << change;
	if (const std::string changes = t.changes_from(editing); !changes.empty())
		return testing::AssertionFailure() << "the editor's settings changed: " << changes;
	return testing::AssertionSuccess();
}

TEST_F(Waiting, ContinuedInTheBackgroundWaitsForTheForeground)
{
	Terminal t(as_job());
	termios editing;
	ASSERT_TRUE(stop_in_background(t, editing));
	t.set(t.found()); // as the shell leaves the terminal to run fg
	t.foreground();
	ASSERT_TRUE(key_ends_wait(t, screen_for_17));
}

// As a shell's kill does for a stopped job: the signal, then a continue,
// with the job left in the background and the shell's settings on the
// terminal. After SIGSTOP, which cannot be caught, the terminal is still raw
// when the shell sets it.
class StoppedJob : public OnPosix<testing::TestWithParam<Signal>> {};

TEST_P(StoppedJob, EndsByASignalWithItsContinue)
{
	const int stop = GetParam();
	Terminal t(as_job());
	termios settings = t.found();
	if (stop == SIGTTOU) {
		ASSERT_TRUE(stop_in_background(t, settings));
	} else {
		ASSERT_TRUE(stopped_in_wait(t, stop));
		if (stop == SIGSTOP) {
			settings = line_editor(t);
			t.set(settings);
		}
	}
	t.send(SIGTERM);
	t.background();
	EXPECT_EQ(t.end(), "killed by SIGTERM");
	EXPECT_EQ(t.changes_from(settings), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedJob, testing::Values(SIGTSTP, SIGTTOU, SIGSTOP),
                         signal_row_name);

class StopsIgnored : public OnPosix<testing::TestWithParam<std::tuple<bool, bool>>> {};

TEST_P(StopsIgnored, TakesTheTerminalOnlyInTheForeground)
{
	const auto [blocked, with_continue] = GetParam();
	Terminal t(job_ignoring_stops(blocked));
	termios editing;
	ASSERT_TRUE(run_on_in_background(t, editing));
	EXPECT_EQ(bytes(t.left_over()), bytes("x"));
	t.set(t.found());
	if (with_continue)
		t.foreground();
	else
		t.hand_over();
	ASSERT_TRUE(key_ends_wait(t, screen_for_17));
}

INSTANTIATE_TEST_SUITE_P(
        Foreground, StopsIgnored, testing::Combine(testing::Bool(), testing::Bool()),
        [](const testing::TestParamInfo<std::tuple<bool, bool>>& info) {
	        return std::string(std::get<0>(info.param) ? "SIGTTOU_blocked_" : "ignored_") +
	               (std::get<1>(info.param) ? "fg" : "handed_over_without_a_continue");
        });

TEST_F(Waiting, StopsIgnoredEndsByASignalInTheBackground)
{
	Terminal t(job_ignoring_stops());
	termios editing;
	ASSERT_TRUE(run_on_in_background(t, editing));
	t.send(SIGTERM);
	EXPECT_EQ(t.end(), "killed by SIGTERM");
	EXPECT_EQ(t.changes_from(editing), "");
	EXPECT_EQ(bytes(t.left_over()), bytes("x"));
}

} // namespace
