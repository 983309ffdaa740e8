// The harness's own cases, for what a fault there would hide: bytes spelled
// so that they read back and compared byte for byte, the text a console
// draws, rows' names, wait statuses in words, a wait that ends as soon
// as its text can no longer come, the end of what a case left running, a
// command that cannot start, a filter that matches nothing, and a failing
// case's report: its line and the terminal's last steps.

#include "options.h"
#include "processes.h"
#include "steps.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The program's test runner, built beside this one.
const std::string prime_test =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "prime_test").string();

// The text holds the part; else says which it lacks, with the text.
testing::AssertionResult contains(const std::string& text, const std::string& part)
{
	if (text.find(part) != std::string::npos)
		return testing::AssertionSuccess();
	return testing::AssertionFailure() << literal(text) << " has no " << literal(part);
}

TEST(Literal, SpellsBytesSoThatTheyReadBack)
{
	struct {
		std::string bytes, literal;
	} const cases[] = {
		{ "", R"("")" },
		{ "podaj liczb\xEA\n", R"("podaj liczb\xEA\n")" },
		// In octal, whose escapes take three digits at most.
		{ "\35217", R"("\xEA" "17")" },
		{ "\352f", R"("\xEA" "f")" },
		{ "\xEAz", R"("\xEAz")" },
		{ "\xB9\xB3", R"("\xB9\xB3")" },
		{ std::string(1, '\0') + "1", R"("\x00" "1")" },
		{ "\x1b[A", R"("\x1B[A")" },
		{ "a\"b\\c\r\n", R"("a\"b\\c\r\n")" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(literal(c.bytes), c.literal);
}

// Bytes are equal only where every byte is, and a failure prints them as
// literal() spells them.
TEST(Bytes, AreEqualOnlyByteForByte)
{
	EXPECT_TRUE(bytes("17\xEA") == bytes("17\xEA"));
	for (const char* other : { "18\xEA", "17\xB9", "17", "17\xEA\n", "" })
		EXPECT_FALSE(bytes("17\xEA") == bytes(other)) << literal(other);
	EXPECT_EQ(testing::PrintToString(bytes("a\xEA\n")), R"("a\xEA\n")");
}

// What a console draws: a step to the right stands for its spaces, other
// control sequences and carriage returns are left out.
TEST(Drawn, IsTheTextAConsoleShows)
{
	struct {
		std::string screen, text;
	} const cases[] = {
		{ "podaj\r\n", "podaj\n" }, { "a\x1b[Cb", "a b" },
		{ "a\x1b[3Cb", "a   b" },   { "\x1b[?25l\x1b[2J\x1b[1;1Hab\x1b[0m", "ab" },
		{ "ab\x1b[", "ab" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(bytes(drawn(c.screen)), bytes(c.text)) << literal(c.screen);
}

// A table's parameters, as a failure prints them.
TEST(Printed, SignalsAndTerminalsByName)
{
	EXPECT_EQ(testing::PrintToString(Signal(SIGTERM)), "SIGTERM");
	EXPECT_EQ(testing::PrintToString(Signal(0)), "no signal");
	EXPECT_EQ(testing::PrintToString(Controlling::this_one), "its own terminal");
	EXPECT_EQ(testing::PrintToString(Controlling::none), "no controlling terminal");
	EXPECT_EQ(testing::PrintToString(Controlling::another), "another's controlling terminal");
}

// A row's name: its letters and digits, one _ for each run of others.
TEST(Identifier, KeepsLettersAndDigitsAndJoinsTheRest)
{
	EXPECT_EQ(identifier("prime 17"), "prime_17");
	EXPECT_EQ(identifier("  a, -b!  "), "a_b");
	EXPECT_EQ(identifier("SIGRTMIN+1"), "SIGRTMIN_1");
	EXPECT_EQ(identifier("\xEA"), "");
}

// The words for what real processes did.
TEST(Described, WordsRealWaitStatuses)
{
	struct {
		std::string command, words;
	} const cases[] = {
		{ "exit 0", "exit status 0" },
		{ "exit 3", "exit status 3" },
		{ "kill -TERM $$", "killed by SIGTERM" },
		{ "kill -" + std::to_string(SIGRTMIN + 1) + " $$", "killed by SIGRTMIN+1" },
		{ "kill -" + std::to_string(SIGRTMAX) + " $$", "killed by SIGRTMAX" },
		{ "kill -STOP $$", "stopped by SIGSTOP" },
		{ "exec sleep 10", "still running" },
	};
	for (const auto& c : cases) {
		const pid_t pid = fork();
		if (pid == 0)
			exec_command({ "sh", "-c", c.command }, -1);
		// Only the one still running waits out its time.
		const auto within = c.words == "still running" ? 300ms : patience.reaction;
		EXPECT_EQ(described(wait_until(pid, Clock::now() + within)), c.words) << c.command;
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
}

Terminal on(const std::string& script, bool job = false)
{
	Start start;
	start.command = { "sh", "-c", script };
	start.as_job = job;
	return Terminal(start);
}

// A wait for text ends as soon as what came rules it out, or the program
// has ended without it, not when its time is up.
TEST(Awaiting, EndsAsSoonAsTheTextCanNoLongerCome)
{
	struct {
		const char* script;
		const char* awaited;
		bool seen;
		const char* why;
	} const cases[] = {
		{ "printf abc; sleep 90", "ab", true, "" },
		{ "sleep 0.3; printf abc; sleep 90", "abc", true, "" },
		{ "printf abc; sleep 90", "abd", false, "what came differs" },
		{ "printf ab", "abc", false, "the program ended" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.script);
		Terminal t = on(c.script);
		const auto began = Clock::now();
		const auto seen = t.shows(c.awaited, 60s);
		EXPECT_EQ(bool(seen), c.seen) << seen.message();
		EXPECT_TRUE(contains(seen.message(), c.why));
		EXPECT_LT(Clock::now() - began, 10s) << "waited out its time";
	}
}

// draws(): text that a console draws somewhere, between its own sequences.
TEST(Drawing, IsSeenWhereverItIsDrawn)
{
	Terminal t = on("printf '\\033[2J\\033[1;1Hpodaj\\033[2Cliczb\\033[0m'; exec sleep 300");
	EXPECT_TRUE(t.draws("podaj  liczb"));
	Terminal other = on("printf 'podaj liczb'; exec sleep 300");
	EXPECT_FALSE(other.draws("podaj  liczb", 300ms));
}

// Each helper that a case's check relies on, given a fixture that
// misbehaves on purpose, must see it: a lie towards "all is well" there
// would let the same fault of the program through. Each row is a small
// shell script on the terminal, and what the helper must say of it.

// changes() and unlike_raw(): every setting of the raw mode, and the
// others that a program may leave changed.
struct Setting {
	const char* what;
	const char* stty;
	const char* changed; // what changes() names, or "" for nothing
	const char* unlike;  // what unlike_raw() says, or "" in raw mode
};

std::ostream& operator<<(std::ostream& os, const Setting& s)
{
	return os << "stty " << s.stty;
}

class TerminalSettings : public testing::TestWithParam<Setting> {};

TEST_P(TerminalSettings, AreSeenAsTheyDifferFromTheFoundAndFromRawMode)
{
	const Setting& s = GetParam();
	Terminal t = on(std::string("stty ") + s.stty + "; echo set; exec sleep 300");
	ASSERT_TRUE(t.shows("set"));
	const std::string changes = t.changes();
	if (*s.changed)
		EXPECT_TRUE(contains(changes, s.changed));
	else
		EXPECT_EQ(changes, "");
	EXPECT_EQ(t.unlike_raw(), s.unlike);
	EXPECT_EQ(t.raw(), !*s.unlike);
}

const Setting settings[] = {
	{ "as found", "-tostop", "", "ICANON on, ECHO on, ISIG on, IXON on" },
	{ "echo off", "-echo", "c_lflag: ECHO off; ", "ICANON on, ISIG on, IXON on" },
	{ "canonical mode off", "-icanon", "c_lflag: ICANON off; ", "ECHO on, ISIG on, IXON on" },
	{ "signals off", "-isig", "c_lflag: ISIG off; ", "ICANON on, ECHO on, IXON on" },
	{ "flow control off", "-ixon", "c_iflag: IXON off; ", "ICANON on, ECHO on, ISIG on" },
	{ "output processing off", "-opost", "c_oflag: OPOST off; ",
	  "ICANON on, ECHO on, ISIG on, IXON on" },
	{ "raw mode", "raw -echo", "c_lflag: ISIG off, ICANON off, ECHO off; ", "" },
	{ "raw mode with echo", "raw echo", "c_lflag: ISIG off, ICANON off; ", "ECHO on" },
	{ "raw mode with signals", "raw -echo isig", "c_lflag: ICANON off, ECHO off; ", "ISIG on" },
	{ "raw mode with flow control", "raw -echo ixon", "c_iflag: ICRNL off; ", "IXON on" },
	{ "raw mode with VMIN 0", "raw -echo min 0", "VMIN 1 -> 0; ", "VMIN 0" },
	{ "raw mode with VTIME 5", "raw -echo time 5", "VTIME 0 -> 5; ", "VTIME 5" },
	{ "another speed", "9600", "speed 38400 -> 9600; ",
	  "ICANON on, ECHO on, ISIG on, IXON on" },
};
INSTANTIATE_TEST_SUITE_P(Helpers, TerminalSettings, testing::ValuesIn(settings), row_name<Setting>);

// in_raw_mode() and key_ends_wait(): a wait that is not as awaited.
struct Wait {
	const char* what;
	const char* script; // after a line of its own and the line typed
	bool ends_right;
	const char* said; // in key_ends_wait's failure
};

std::ostream& operator<<(std::ostream& os, const Wait& w)
{
	return os << w.script;
}

class KeyWaitEnd : public testing::TestWithParam<Wait> {};

TEST_P(KeyWaitEnd, IsSeenAsItIs)
{
	const Wait& w = GetParam();
	Terminal t = on(std::string("echo; read line; found=$(stty -g); ") + w.script);
	ASSERT_TRUE(t.answer("17\n"));
	const auto ended = key_ends_wait(t, "\r\n17\r\n");
	EXPECT_EQ(bool(ended), w.ends_right) << ended.message();
	EXPECT_TRUE(contains(ended.message(), w.said));
}

#define WAIT "stty raw -echo; dd bs=1 count=1 of=/dev/null 2>/dev/null; "
const Wait waits[] = {
	{ "as awaited", WAIT "stty $found", true, "" },
	{ "the terminal left raw", WAIT "exit 0", false,
	  "the terminal changed: c_iflag: ICRNL off, IXON off; c_oflag: OPOST off; "
	  "c_lflag: ISIG off, ICANON off, ECHO off; " },
	{ "echo left off", WAIT "stty $found -echo", false,
	  "the terminal changed: c_lflag: ECHO off; " },
	{ "another screen", WAIT "stty $found; printf x", false, "the screen \"\\r\\n17\\r\\nx\"" },
	{ "another status", WAIT "stty $found; exit 3", false, "after a key: exit status 3" },
	{ "no raw mode", "sleep 0.2; exit 0", false, "awaited raw mode" },
	{ "an end before the key", "stty raw -echo; sleep 0.1; stty $found", false,
	  "ended or stopped before a key was pressed" },
};
#undef WAIT
INSTANTIATE_TEST_SUITE_P(Helpers, KeyWaitEnd, testing::ValuesIn(waits), row_name<Wait>);

// next_change() and stopped_in_wait(): each stop by its own signal.
class Stop : public testing::TestWithParam<Signal> {};

TEST_P(Stop, IsToldFromAStopByAnother)
{
	const int sig = GetParam();
	Terminal t = on("kill -" + signal_name(sig).substr(3) + " $$; exec sleep 300", true);
	EXPECT_EQ(t.next_change(), stopped_by(sig));
	t.send(SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Helpers, Stop, testing::Values(SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP),
                         signal_row_name);

// A stop that the program turns into another is no stop by the signal sent.
TEST(StopInTheWait, ByAnotherSignalFails)
{
	Terminal t = on("echo; read line; trap 'kill -STOP $$' TSTP; stty raw -echo; "
	                "while :; do sleep 0.05; done",
	                true);
	const auto stopped = stopped_in_wait(t, SIGTSTP);
	EXPECT_FALSE(stopped);
	EXPECT_TRUE(contains(stopped.message(), "stopped by SIGSTOP, not stopped by SIGTSTP"));
}

// run_on_in_background(): a job continued in the background that changes
// the shell's settings, spins, or behaves.  Each trap is set before raw
// mode, which is when the stop may come.
class Background : public testing::TestWithParam<Wait> {};

TEST_P(Background, IsSeenAsItIs)
{
	const Wait& w = GetParam();
	Start start = job_ignoring_stops();
	start.command = { "sh", "-c", std::string("echo; read line; ") + w.script };
	Terminal t(start);
	termios editing;
	const auto ran = run_on_in_background(t, editing);
	EXPECT_EQ(bool(ran), w.ends_right) << ran.message();
	EXPECT_TRUE(contains(ran.message(), w.said));
}

#define RAW "stty raw -echo; "
const Wait backgrounds[] = {
	{ "idle", RAW "exec sleep 300", true, "" },
	{ "the editor's settings changed",
	  "trap 'stty echo; exec sleep 300' CONT; " RAW "while :; do sleep 0.05; done", false,
	  "the editor's settings changed: c_lflag: ECHO on; " },
	{ "spinning", "trap 'while :; do :; done' CONT; " RAW "while :; do sleep 0.05; done", false,
	  "ms on a processor in 300 ms in the background" },
	{ "ended", "trap 'exit 0' CONT; " RAW "while :; do sleep 0.05; done", false,
	  "stopped or ended in the background" },
};
#undef RAW
INSTANTIATE_TEST_SUITE_P(Helpers, Background, testing::ValuesIn(backgrounds), row_name<Wait>);

// holding() and holder_running(): processes left holding the terminal,
// running and stopped.
TEST(Holders, AreFoundRunningAndStopped)
{
	Terminal t = on("sleep 300 & echo $!; sleep 301 & kill -STOP $!; echo $!; exec sleep 302");
	ASSERT_TRUE(t.shows(""));
	std::istringstream pids(t.everything());
	std::string running, stopped;
	pids >> running >> stopped;
	ASSERT_FALSE(stopped.empty()) << literal(t.everything());
	// Each look waits out the patience for holders that never end: short
	// here, where nothing is slow.
	struct Kept {
		Patience was = patience;
		~Kept()
		{
			patience = was;
		}
	} kept;
	patience.reaction = 300ms;
	// Each as "PID COMMAND; ".
	const std::string holding = "; " + t.holding(false), all = "; " + t.holding(true);
	EXPECT_TRUE(contains(holding, "; " + running + " "));
	EXPECT_FALSE(contains(holding, "; " + stopped + " "));
	EXPECT_TRUE(contains(all, "; " + stopped + " "));
	EXPECT_NE(t.holder_running("sleep"), 0);
	EXPECT_EQ(t.holder_running("no such program"), 0);
}

// left_over(): what was typed and not read.
TEST(LeftOver, IsWhatWasTypedAndNotRead)
{
	Terminal t = on("echo; exec sleep 300");
	ASSERT_TRUE(t.shows("\r\n"));
	t.type("abc\n");
	std::this_thread::sleep_for(100ms);
	EXPECT_EQ(bytes(t.left_over()), bytes("abc\n"));
	EXPECT_EQ(bytes(t.left_over()), bytes(""));
}

// run() and piped(): the status, standard error and output that came.
TEST(Outcome, IsWhatTheCommandGave)
{
	const Outcome r = run("", In::bytes, Out::pipe, {}, nullptr,
	                      { "sh", "-c", "printf out; printf err >&2; exit 5" });
	EXPECT_EQ(bytes(r.out), bytes("out"));
	EXPECT_EQ(bytes(r.err), bytes("err"));
	EXPECT_EQ(described(r.status), "exit status 5");
	Start start;
	start.out_to_pipe = true;
	start.command = { "sh", "-c", "printf abc; exec sleep 300" };
	Terminal t(start);
	EXPECT_TRUE(t.piped("ab"));
	Terminal other(start);
	EXPECT_FALSE(other.piped("abd"));
}

// signal_sent(): the library's mark, as it was left.
struct Mark {
	const char* what;
	const char* script;
	bool reached;
	const char* said;
};

std::ostream& operator<<(std::ostream& os, const Mark& m)
{
	return os << m.script;
}

class LibraryMark : public testing::TestWithParam<Mark> {};

TEST_P(LibraryMark, IsReachedOnlyWhereItSaysSo)
{
	const Mark& m = GetParam();
	Start start;
	start.signal_at = "sleeping 15";
	start.command = { "sh", "-c", m.script };
	Terminal t(start);
	const auto sent = t.signal_sent();
	EXPECT_EQ(bool(sent), m.reached) << sent.message();
	EXPECT_TRUE(contains(sent.message(), m.said));
}

const Mark marks[] = {
	{ "reached", "printf 'sleeping 15' >\"$SIGNAL_MARK\"; exec sleep 300", true, "" },
	{ "another point", "printf 'taken 15' >\"$SIGNAL_MARK\"; exec sleep 300", false,
	  "its mark says \"taken 15\"" },
	{ "none", "exit 0", false, "its mark is empty" },
};
INSTANTIATE_TEST_SUITE_P(Helpers, LibraryMark, testing::ValuesIn(marks), row_name<Mark>);

// gone() and cpu_time(): a process that runs, spins, or has ended.
TEST(Process, RunningSpinningAndEndedAreToldApart)
{
	Terminal t = on("while :; do :; done");
	EXPECT_FALSE(gone(t.pid));
	const auto before = t.cpu_time();
	std::this_thread::sleep_for(300ms);
	EXPECT_GE(t.cpu_time() - before, 100ms) << "a spinning program took no processor time";
	Terminal idle = on("exec sleep 300");
	const auto idle_before = idle.cpu_time();
	std::this_thread::sleep_for(300ms);
	EXPECT_LT(idle.cpu_time() - idle_before, 10ms);
	EXPECT_TRUE(idle.still_running(100ms));
	Terminal ended = on("exit 0");
	EXPECT_FALSE(ended.still_running(1s));
	t.send(SIGKILL);
	EXPECT_EQ(t.end(), "killed by SIGKILL");
	EXPECT_TRUE(gone(t.pid));
}

// What a case started and left running in the background, with SIGHUP
// ignored, ends with the case: on the terminal, alone or as a job, and on
// pipes.
TEST(Ending, WhatACaseLeftRunningEndsWithIt)
{
	const std::string script = "trap '' HUP; sleep 300 & echo $!; sleep 300";
	for (const bool job : { false, true }) {
		SCOPED_TRACE(job ? "a job" : "alone");
		pid_t left = 0;
		{
			Terminal t = on(script, job);
			left = std::stoi(t.everything());
			ASSERT_FALSE(gone(left));
		}
		EXPECT_TRUE(gone(left)) << left << " is still there";
	}
	const Outcome r =
	        run("", In::bytes, Out::pipe, {}, nullptr, { "sh", "-c", "sleep 300 & echo $!" });
	const pid_t left = std::stoi(r.out);
	EXPECT_TRUE(gone(left)) << left << " is still there";
}

TEST(Starting, ACommandThatCannotStartIsNamedWithTheReason)
{
	const std::vector<std::string> missing = { "/no such folder/uruchom" };
	const std::string why =
	        "cannot start \"/no such folder/uruchom\": No such file or directory";
	try {
		run("17\n", In::bytes, Out::pipe, {}, nullptr, missing);
		ADD_FAILURE() << "run() started it";
	} catch (const std::runtime_error& e) {
		EXPECT_EQ(std::string(e.what()), why);
	}
	for (const bool job : { false, true }) {
		Start start;
		start.command = missing;
		start.as_job = job;
		try {
			Terminal t(start);
			ADD_FAILURE() << "a terminal started it" << (job ? " as a job" : "");
		} catch (const std::runtime_error& e) {
			EXPECT_EQ(std::string(e.what()), why);
		}
	}
}

// The runner with a filter whose patterns, to choose cases or to leave them
// out, match none, or that chooses no case: it fails and names them. One
// that matches runs.
TEST(Runner, FailsWhenAPatternOfItsFilterMatchesNoCase)
{
	struct {
		const char* filter;
		const char* status;
		const char* said;
	} const cases[] = {
		{ "--gtest_filter=NoSuchCase*", "exit status 1", "match no case: NoSuchCase*" },
		{ "--gtest_filter=WineConsole.*:Gone/*", "exit status 1", "match no case: Gone/*" },
		{ "--gtest_filter=WineConsole.*:-Gone.*", "exit status 1",
		  "match no case: -Gone.*" },
		{ "--gtest_filter=WineConsole.*:-*/Dialogue.*", "exit status 0", "" },
		{ "--gtest_filter=-*", "exit status 1", "the filter '-*' chooses no case" },
		{ "--gtest_filter=Verdicts/*:-Verdicts/*", "exit status 1",
		  "the filter 'Verdicts/*:-Verdicts/*' chooses no case" },
	};
	for (const auto& c : cases) {
		const Outcome r = run("", In::bytes, Out::pipe, {}, nullptr,
		                      { prime_test, c.filter, "true" });
		EXPECT_EQ(described(r.status), c.status) << c.filter;
		EXPECT_TRUE(contains(r.err, c.said)) << c.filter;
	}
}

// Fails on purpose, run by the case below: a step fails, and the case
// stops there.
TEST(Failing, DISABLED_AtTheCasesLine)
{
	Terminal t = on("read line; exit 3");
	t.type("17\n");
	t.send(SIGCONT);
	ASSERT_TRUE(key_ends_wait(t, ""));
	t.type("never");
}

TEST(Failing, TheReportPointsAtTheCaseAndEndsWithItsLastSteps)
{
	const Outcome r = run("", In::bytes, Out::pipe, {}, nullptr,
	                      { "/proc/self/exe", "--gtest_also_run_disabled_tests",
	                        "--gtest_filter=Failing.DISABLED_AtTheCasesLine" });
	EXPECT_EQ(described(r.status), "exit status 1");
	for (const std::string& said :
	     { std::string("harness_test.cpp:"), std::string("Value of: key_ends_wait(t, \"\")"),
	       std::string("awaited raw mode"), std::string("The terminal's last steps"),
	       std::string("ms: typed \"17\\n\"\n"),
	       std::string("ms: sent SIGCONT to the program\n"), std::string("ms: raw mode: no"),
	       std::string("and it shows \"17\\r\\n\"") })
		EXPECT_TRUE(contains(r.out, said));
	EXPECT_FALSE(contains(r.out, "never"));
	EXPECT_FALSE(contains(r.out, "steps.cpp:"));
}

// The runner's options in any order, and a library to preload that is not
// there named as given, before any case runs.
TEST(Runner, TakesItsOptionsInAnyOrderAndNamesAMissingLibrary)
{
	const std::vector<std::vector<std::string>> commands = {
		{ prime_test, "--preload", "LD_PRELOAD=/no/such/lib.so", "--launcher", "true" },
		{ prime_test, "--launcher", "--preload", "LD_PRELOAD=/no/such/lib.so", "true" },
	};
	for (const auto& command : commands) {
		const Outcome r = run("", In::bytes, Out::pipe, {}, nullptr, command);
		EXPECT_EQ(described(r.status), "exit status 2") << command[1];
		EXPECT_TRUE(contains(r.err, "--preload: no library at /no/such/lib.so"))
		        << command[1];
	}
}

// This runner too fails on a filter that chooses no case.
TEST(Runner, OfTheHarnessFailsWhenItsFilterChoosesNoCase)
{
	for (const char* filter : { "--gtest_filter=Nothing.*", "--gtest_filter=-*" }) {
		const Outcome r =
		        run("", In::bytes, Out::pipe, {}, nullptr, { "/proc/self/exe", filter });
		EXPECT_EQ(described(r.status), "exit status 1") << filter;
		EXPECT_TRUE(contains(r.err, "chooses no case")) << filter;
	}
}

} // namespace

int main(int argc, char** argv)
{
	init_google_test(&argc, argv);
	return run_chosen_cases(argv[0]);
}
