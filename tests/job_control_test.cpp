// The key wait through sequences of job-control events, as a shell user
// meets them: after each step the program and the terminal are as written
// down beside it.

#include "steps.h"

#include <signal.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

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
	Start start = as_job();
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
			ASSERT_TRUE(t.answer("17\n"));
		else if (e.kind == Event::signal)
			t.send(e.sig);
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
				t.send(sig);
	}
	EXPECT_EQ(bytes(t.everything()), bytes(screen_for_17));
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

} // namespace
