// The harness's own cases, for what a fault there would hide: bytes spelled
// so that they read back, wait statuses in words, a wait that ends as soon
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
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The program's test runner, built beside this one.
const std::string prime_test =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "prime_test").string();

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
		EXPECT_NE(std::string(seen.message()).find(c.why), std::string::npos)
		        << seen.message();
		EXPECT_LT(Clock::now() - began, 10s) << "waited out its time";
	}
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
		EXPECT_NE(r.err.find(c.said), std::string::npos) << c.filter << ": " << r.err;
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
		EXPECT_NE(r.out.find(said), std::string::npos) << said << " not in " << r.out;
	EXPECT_EQ(r.out.find("never"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("steps.cpp:"), std::string::npos) << r.out;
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
		EXPECT_NE(r.err.find("--preload: no library at /no/such/lib.so"), std::string::npos)
		        << command[1] << ": " << r.err;
	}
}

// This runner too fails on a filter that chooses no case.
TEST(Runner, OfTheHarnessFailsWhenItsFilterChoosesNoCase)
{
	for (const char* filter : { "--gtest_filter=Nothing.*", "--gtest_filter=-*" }) {
		const Outcome r =
		        run("", In::bytes, Out::pipe, {}, nullptr, { "/proc/self/exe", filter });
		EXPECT_EQ(described(r.status), "exit status 1") << filter;
		EXPECT_NE(r.err.find("chooses no case"), std::string::npos)
		        << filter << ": " << r.err;
	}
}

} // namespace

int main(int argc, char** argv)
{
	init_google_test(&argc, argv);
	return run_chosen_cases(argv[0]);
}
