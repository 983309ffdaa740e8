// How the harness words what it reports.
#include "text.h"

#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstring>

// Words bytes, terminal output, signals and wait statuses for test messages. literal() serves
// PrintTo() for Bytes, and signal_name() serves both described() and PrintTo() for Signal; nothing
// is kept between calls.
std::string literal(const std::string& bytes)
{
	std::string s = "\"";
	bool after_hex = false;
	for (unsigned char c : bytes) {
		// A hex escape takes every hex digit after it: the literal is
		// closed and opened again, as C joins the two.
		if (after_hex && isxdigit(c))
			s += "\" \"";
		after_hex = false;
		if (c == '\n') {
			s += "\\n";
		} else if (c == '\r') {
			s += "\\r";
		} else if (c == '"' || c == '\\') {
			s += { '\\', char(c) };
		} else if (c >= 0x20 && c < 0x7f) {
			s += char(c);
		} else {
			char hex[8];
			snprintf(hex, sizeof hex, "\\x%02X", c);
			s += hex;
			after_hex = true;
		}
	}
	return s + "\"";
}

void PrintTo(const Bytes& b, std::ostream* os)
{
	*os << literal(b.bytes);
}

std::string drawn(const std::string& screen)
{
	std::string text;
	for (size_t i = 0; i < screen.size(); i++) {
		if (screen[i] == '\r')
			continue;
		// An ESC without "[" after it, even as the last byte, is copied as text.
		if (screen.compare(i, 2, "\x1b[") != 0) {
			text += screen[i];
			continue;
		}
		size_t end = screen.find_first_not_of("0123456789;?", i + 2);
		// A sequence cut off before its final byte ends the text here.
		if (end == std::string::npos)
			break;
		// "\x1b[5C" adds five spaces, and "\x1b[C", with no count, adds one.
		if (screen[end] == 'C')
			text.append(end > i + 2 ? std::stoul(screen.substr(i + 2, end - i - 2)) : 1,
			            ' ');
		// The final byte is skipped too, as the loop's i++ steps past it.
		i = end;
	}
	return text;
}

std::string signal_name(int sig)
{
	// glibc has no abbreviation for real-time signals and returns null, so they are named from
	// their range below.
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
	// On Linux -1 fits none of the macros below and would read "wait status -1".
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

void PrintTo(const Signal& s, std::ostream* os)
{
	*os << (s.number == 0 ? "no signal" : signal_name(s.number));
}
