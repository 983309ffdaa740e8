// The key wait through sequences of job-control events, as a shell user
// meets them.

#include "steps.h"

#include <signal.h>

#include <iterator>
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
// outside once the program has stopped. After each step the program and the
// terminal are as written beside it.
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
	std::string process; // as described() says it
	Tty terminal;
};

struct Sequence {
	std::string what;
	std::vector<int> ignored; // when the program starts
	std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, const Sequence& s)
{
	return os << s.what;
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
	const bool running = step.process == "still running";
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
	if (const char* why = without_library(start))
		GTEST_SKIP() << why;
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
const std::string running = "still running", ended = "exit status 0";

// The rows that each stop signal takes alike, named with it: stopped up to
// a third time and then ended as the signal's own row gives (SIGTSTP by a
// key, SIGTTIN by SIGHUP, SIGTTOU by SIGUSR1); with a copy at each point of
// the wait where the stop may come twice, then stopped again and ended by a
// key; and stopped again as the wait sleeps after fg, then ended by a key.
std::vector<Sequence> each_stop()
{
	struct {
		int sig;
		Event ending;
		std::string ended_by;
	} const stops[] = {
		{ SIGTSTP, key, ended },
		{ SIGTTIN, sent(SIGHUP), "killed by SIGHUP" },
		{ SIGTTOU, sent(SIGUSR1), "killed by SIGUSR1" },
	};
	struct {
		const char* what;
		const char* at;
	} const copies[] = {
		{ "with its copy as the sleep breaks", "woken" },
		{ "with its copy once the terminal is given back", "given-back" },
		{ "with its copy once its found action is set", "found-action" },
	};
	std::vector<Sequence> rows;
	for (const auto& stop : stops) {
		const std::string name = signal_name(stop.sig), stopped = stopped_by(stop.sig);
		rows.push_back({ name + " again after fg up to a third stop",
		                 {},
		                 { { line, running, raw },
		                   { sent(stop.sig), stopped, as_found },
		                   { fg, running, raw },
		                   { sent(stop.sig), stopped, as_found },
		                   { fg, running, raw },
		                   { sent(stop.sig), stopped, as_found },
		                   { fg, running, raw },
		                   { stop.ending, stop.ended_by, as_found } } });
		for (const auto& copy : copies)
			rows.push_back({ name + " " + copy.what,
			                 {},
			                 { { line, running, raw },
			                   { sent(stop.sig, copy.at), stopped, as_found },
			                   { fg, running, raw },
			                   { sent(stop.sig), stopped, as_found },
			                   { fg, running, raw },
			                   { key, ended, as_found } } });
		// After a stop and fg the wait sleeps and takes the terminal as it
		// did the first time, with the mask as closed as before the stop.
		rows.push_back({ name + " again as the wait sleeps after fg",
		                 {},
		                 { { line, running, raw },
		                   { sent(stop.sig), stopped, as_found },
		                   { with(fg, "sleeping#2", { stop.sig }), stopped, as_found },
		                   { fg, running, raw },
		                   { key, ended, as_found } } });
	}
	return rows;
}

const Sequence sequences[] = {
	{ "each kind of stop after another",
	  {},
	  { { line, running, raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { fg, running, raw },
	    { sent(SIGTTIN), "stopped by SIGTTIN", as_found },
	    { fg, running, raw },
	    { sent(SIGTTOU), "stopped by SIGTTOU", as_found },
	    { fg, running, raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { fg, running, raw },
	    { sent(SIGINT), "killed by SIGINT", as_found } } },
	{ "a stop after bg and fg",
	  {},
	  { { line, running, raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { bg, "stopped by SIGTTOU", as_found },
	    { fg, running, raw },
	    { sent(SIGTTIN), "stopped by SIGTTIN", as_found },
	    { bg, "stopped by SIGTTOU", as_found },
	    { fg, running, raw },
	    { sent(SIGTERM), "killed by SIGTERM", as_found } } },
	{ "SIGTSTP with its copy once stopped",
	  {},
	  { { line, running, raw },
	    { sent(SIGTSTP, "stopped"), "stopped by SIGTSTP", as_found },
	    { fg, running, raw },
	    { key, ended, as_found } } },
	// Stops of two kinds that come before the program has stopped make one
	// stop, whether the second is still to be delivered or both have been.
	{ "SIGTTOU with a SIGTSTP as the sleep breaks",
	  {},
	  { { line, running, raw },
	    { sent(SIGTTOU, "woken", SIGTSTP), "stopped by SIGTTOU", as_found },
	    { fg, running, raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { fg, running, raw },
	    { key, ended, as_found } } },
	{ "SIGTTOU and SIGTSTP as the terminal is taken",
	  {},
	  { { with(line, "taken", { SIGTTOU, SIGTSTP }), "stopped by SIGTSTP", as_found },
	    { fg, running, raw },
	    { sent(SIGTTOU), "stopped by SIGTTOU", as_found },
	    { fg, running, raw },
	    { key, ended, as_found } } },
	{ "SIGTSTP again as the terminal is taken after fg",
	  {},
	  { { line, running, raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { with(fg, "taken#2", { SIGTSTP }), "stopped by SIGTSTP", as_found },
	    { fg, running, raw },
	    { key, ended, as_found } } },
	{ "SIGTERM as the wait sleeps after fg",
	  {},
	  { { line, running, raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { with(fg, "sleeping#2", { SIGTERM }), "killed by SIGTERM", as_found } } },
	// Continued in the background, it waits without the terminal, and a
	// SIGTTOU from outside does nothing.
	{ "SIGTTOU ignored bg waits until an ending signal",
	  { SIGTTOU },
	  { { line, running, raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { bg, running, as_found },
	    { sent(SIGTTOU), running, as_found },
	    { sent(SIGTERM), "killed by SIGTERM", as_found } } },
	{ "SIGTTOU ignored bg waits until fg",
	  { SIGTTOU },
	  { { line, running, raw },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { bg, running, as_found },
	    { sent(SIGTSTP), "stopped by SIGTSTP", as_found },
	    { bg, running, as_found },
	    { fg, running, raw },
	    { key, ended, as_found } } },
};

std::vector<Sequence> every_sequence()
{
	std::vector<Sequence> rows = each_stop();
	rows.insert(rows.end(), std::begin(sequences), std::end(sequences));
	return rows;
}

INSTANTIATE_TEST_SUITE_P(Sequences, JobControl, testing::ValuesIn(every_sequence()),
                         row_name<Sequence>);

} // namespace
