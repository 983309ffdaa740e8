// How the harness words what it reports: bytes as a C string literal, the
// text a console draws, a signal's name and a wait status in words.
#pragma once

#include <ostream>
#include <string>

// Bytes as a C string literal that reads back as those bytes, for failure
// messages: "podaj liczb\xEA\n", and "\xEA" "17" for a hex digit after an escape.
std::string literal(const std::string& bytes);

// Bytes to compare, which GoogleTest prints once, as literal() spells them.
struct Bytes {
	std::string bytes;
	bool operator==(const Bytes& other) const
	{
		return bytes == other.bytes;
	}
};

inline Bytes bytes(const std::string& b)
{
	return { b };
}

void PrintTo(const Bytes& b, std::ostream* os);

// The text a console's output draws on the screen, roughly: a cursor step
// to the right stands for the spaces it skips, other control sequences and
// carriage returns are dropped.
std::string drawn(const std::string& screen);

// "SIGTERM", "SIGRTMIN+1", "SIGRTMAX"
std::string signal_name(int sig);

// A signal as a table's parameter, which a failure prints by its name, and
// 0 as "no signal".
struct Signal {
	int number;
	Signal(int n) : number(n) {}
	operator int() const
	{
		return number;
	}
};
void PrintTo(const Signal& s, std::ostream* os);

// "exit status 0", "killed by SIGTERM", "stopped by SIGTSTP" or, for -1,
// "still running".
std::string described(int status);
