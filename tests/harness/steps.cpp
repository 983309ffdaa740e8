// The steps that several files of cases share.
#include "steps.h"

#include <signal.h>

#include <cctype>
#include <chrono>

std::string dialogue(const std::string& result)
{
	return prompt + newline + result + newline;
}

// Turns words into a name that GoogleTest accepts for a case, letters, digits and underscores:
// each run of other characters becomes one underscore, with none at either end. "SIGINT (Ctrl+C)"
// gives "SIGINT_Ctrl_C". The characters are taken as unsigned because isalnum is undefined for
// negative values.
std::string identifier(const std::string& words)
{
	std::string name;
	for (unsigned char c : words)
		if (isalnum(c))
			name += char(c);
		else if (!name.empty() && name.back() != '_')
			name += '_';
	while (!name.empty() && name.back() == '_')
		name.pop_back();
	return name;
}

std::string signal_row_name(const testing::TestParamInfo<Signal>& info)
{
	return identifier(signal_name(info.param));
}

Start as_job()
{
	Start start;
	start.as_job = true;
	return start;
}

// Returns null where the case can run: it asks for no signal at a set point, or the library is
// there. Otherwise the text is the reason it cannot.
const char* without_library(const Start& start)
{
	if (start.signal_at.empty() || !preload.empty())
		return nullptr;
	return "needs the library that sends the signals (--preload)";
}

std::string stopped_by(int sig)
{
	return "stopped by " + signal_name(sig);
}

testing::AssertionResult stopped_in_wait(Terminal& t, int sig)
{
	if (auto answered = t.answer("17\n"); !answered)
		return answered;
	// The signal is sent only once the terminal is raw, so that it meets the program in its wait
	// and not still at its count.
	if (auto waiting = t.in_raw_mode(); !waiting)
		return waiting;
	t.send(sig);
	const std::string change = t.next_change();
	if (change != stopped_by(sig))
		return testing::AssertionFailure() << change << ", not " << stopped_by(sig);
	return testing::AssertionSuccess();
}

testing::AssertionResult key_ends_wait(Terminal& t, const std::string& screen)
{
	if (auto waiting = t.in_raw_mode(); !waiting)
		return waiting << " (the terminal was not taken again)";
	// Without this pause, a wait that ends by itself would pass as one ended by the key.
	if (!t.still_running(300ms))
		return testing::AssertionFailure() << "ended or stopped before a key was pressed";
	t.type("a");
	// These are initialised in order, so the screen and the settings are read after the program's
	// end.
	const std::string end = t.end(), shown = t.everything(), changes = t.changes();
	if (end != "exit status 0" || shown != screen || !changes.empty())
		return testing::AssertionFailure()
		       << "after a key: " << end << "; the screen " << literal(shown)
		       << (shown == screen ? "" : ", not " + literal(screen)) << "; the terminal "
		       << (changes.empty() ? "as found" : "changed: " + changes);
	return testing::AssertionSuccess();
}

termios line_editor(const Terminal& t)
{
	termios editing = t.found();
	editing.c_lflag &= ~tcflag_t(ECHO | ICANON);
	return editing;
}

// Sets editing only once the program has stopped; the caller compares the terminal with it later.
// The editor's settings are in place before the program goes on in the background, as when a shell
// is back at its prompt.
testing::AssertionResult continue_in_background(Terminal& t, termios& editing)
{
	if (auto stopped = stopped_in_wait(t, SIGTSTP); !stopped)
		return stopped;
	editing = line_editor(t);
	t.set(editing);
	t.background();
	return testing::AssertionSuccess();
}

// A background process that changes the terminal's settings is normally stopped by SIGTTOU. With
// that signal blocked or ignored the change goes through, so nothing but the program's own care
// protects the editor's settings.
Start job_ignoring_stops(bool blocked)
{
	Start start = as_job();
	if (blocked)
		start.blocked = { SIGTTOU };
	else
		start.ignored = { SIGTTOU, SIGTTIN };
	return start;
}

testing::AssertionResult run_on_in_background(Terminal& t, termios& editing)
{
	if (auto continued = continue_in_background(t, editing); !continued)
		return continued;
	if (!t.still_running(300ms))
		return testing::AssertionFailure() << "stopped or ended in the background";
	const auto busy = t.cpu_time();
	if (busy.count() < 0)
		return testing::AssertionFailure() << "no CPU time in /proc";
	// The key belongs to the shell in the foreground, so the program must neither take it nor end.
	t.type("x");
	if (!t.still_running(300ms))
		return testing::AssertionFailure() << "a key typed at the shell ended the wait";
	const auto busy_ms = std::chrono::duration<double, std::milli>(t.cpu_time() - busy);
	// 3 ms in 300 is one hundredth of a processor: a wait that sleeps stays below it, while one
	// that spins would use up to the whole 300.
	if (busy_ms.count() >= 3)
		return testing::AssertionFailure()
		       << busy_ms.count() << " ms on a processor in 300 ms in the background";
	// Compared with the editor's settings, not with those found at the start, which differ from
	// them in echo and line mode.
	if (const std::string changes = t.changes_from(editing); !changes.empty())
		return testing::AssertionFailure() << "the editor's settings changed: " << changes;
	return testing::AssertionSuccess();
}
