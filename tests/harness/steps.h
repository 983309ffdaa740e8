// What several files of cases share: the program's texts and the screens
// they make, a folder for a case, the cases that need the Linux terminal
// layer, names for the rows of a table, and the steps that several cases
// take, each of which returns what went wrong, for the case to assert.
#pragma once

#include "options.h"
#include "pipes.h"
#include "terminal.h"
#include "text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <termios.h>

// A new folder in the build's own temporary folder, beside the runner,
// whatever folder the runner runs in, removed with all it holds when the
// case ends.
struct Folder {
	Folder()
	{
		const auto temporary =
		        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "temporary";
		std::filesystem::create_directories(temporary);
		std::string name = (temporary / "folder-XXXXXX").string();
		if (!mkdtemp(name.data()))
			throw std::runtime_error(temporary.string() + ": " + strerror(errno));
		path = name;
	}
	~Folder()
	{
		std::error_code ignored;
		std::filesystem::remove_all(path, ignored);
	}
	std::filesystem::path path;
};

inline const std::string prompt = "podaj liczb\xEA ca\xB3kowit\xB9";
inline const std::string prime = "jest liczb\xB9 pierwsz\xB9";
inline const std::string not_prime = "nie jest liczb\xB9 pierwsz\xB9";

// The program's two lines for a result, as the runner's command ends them.
std::string dialogue(const std::string& result);

// What the terminal shows for a run that is given 17: the prompt, the echo of
// the typed line, and the result line, each line ended by the terminal's CRLF.
inline const std::string screen_for_17 = prompt + "\r\n" + "17\r\n" + "17" + prime + "\r\n";

template <class Base> class OnPosix : public Base {
protected:
	void SetUp() override
	{
		if (windows)
			GTEST_SKIP() << "the Windows build waits through its console";
	}
};

// A case's name from the words of its row: its letters and digits, with _
// for each run of other characters, so that GoogleTest and CTest call the
// case alike and a new row renames no other.
std::string identifier(const std::string& words);

template <class Row> std::string row_name(const testing::TestParamInfo<Row>& info)
{
	return identifier(info.param.what);
}

// A case's name from a signal's.
std::string signal_row_name(const testing::TestParamInfo<Signal>& info);

// The program as a job of a shell.
Start as_job();

// Why a start that has the preloaded library send signals or hold the
// program (signal_at) cannot run, where the runner preloads no library; or
// nullptr. if (const char* why = without_library(start)) GTEST_SKIP() << why;
const char* without_library(const Start& start);

std::string stopped_by(int sig);

// The job given 17 reaches its wait, and sig stops it there.
[[nodiscard]] testing::AssertionResult stopped_in_wait(Terminal& t, int sig);

// In its wait, or continued into it, the program holds the terminal, one key
// ends the wait with status 0, the screen is as given and the terminal as
// found.
[[nodiscard]] testing::AssertionResult key_ends_wait(Terminal& t, const std::string& screen);

// The settings of a shell's line editor.
termios line_editor(const Terminal& t);

// Stops the waiting job, sets the terminal as a shell's line editor does,
// into editing, and continues the job in the background.
[[nodiscard]] testing::AssertionResult continue_in_background(Terminal& t, termios& editing);

// SIGTTOU and SIGTTIN ignored, as after a shell's trap '' TTOU TTIN, or
// SIGTTOU blocked: nothing stops the job continued in the background, and
// there it must leave the terminal and the keys typed at the shell alone.
Start job_ignoring_stops(bool blocked = false);

// Idle there, the program looks for the foreground every tenth of a second:
// a hundredth of the time on a processor at most, even under an emulator.
[[nodiscard]] testing::AssertionResult run_on_in_background(Terminal& t, termios& editing);
