// The Linux package's launcher and the run command: the letters as the
// terminal draws them, one job with the program; and the Windows program's
// wait on Wine's console.

#include "steps.h"

#include <signal.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// The Linux package's launcher, and the run command that runs the program
// through it: on a terminal the letters come in the terminal's character
// set, or as the nearest ASCII letters where it has none; into a pipe the
// program's bytes pass unchanged. The launcher is one job with the program.
// The launcher's cases run in the native leg alone, on the Linux launcher
// that the package test and the run command's entry start.
const char* const elsewhere = "the launcher's cases run in the native leg alone";

template <class Base> class ThroughLauncher : public Base {
protected:
	void SetUp() override
	{
		if (!launcher && !run_command)
			GTEST_SKIP() << (native() ? "run on the package's launcher, and on sh "
			                            "build.sh run"
			                          : elsewhere);
	}
};

const std::string utf8_prompt = "podaj liczb\xC4\x99 ca\xC5\x82kowit\xC4\x85";
const std::string utf8_result_for_17 = "17jest liczb\xC4\x85 pierwsz\xC4\x85\r\n";
const std::string utf8_screen_for_17 = utf8_prompt + "\r\n17\r\n" + utf8_result_for_17;

// Shows the prompt's line before any input, then the rest of screen for 17
// typed, and ends on a key.
testing::AssertionResult dialogue_on(Terminal& t, const std::string& screen)
{
	if (auto prompted = t.shows(screen.substr(0, screen.find("\r\n") + 2), patience.prompt);
	    !prompted)
		return prompted;
	t.type("17\n");
	if (auto shown = t.shows(screen); !shown)
		return shown;
	return key_ends_wait(t, screen);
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
		EXPECT_EQ(bytes(t.everything()), bytes(l.screen));
	} else if (l.in == TtyIn::terminal) {
		ASSERT_TRUE(dialogue_on(t, l.screen));
	} else {
		ASSERT_TRUE(t.shows(l.screen, patience.prompt));
		EXPECT_EQ(t.end(), "exit status 0");
		EXPECT_EQ(bytes(t.everything()), bytes(l.screen));
	}
	EXPECT_EQ(t.changes(), "");
}

const std::string iso_8859_2_screen_for_17 =
        "podaj liczb\xEA ca\xB3kowit\xB1\r\n17\r\n17jest liczb\xB1 pierwsz\xB1\r\n";
const std::string ascii_screen_for_17 =
        "podaj liczbe calkowita\r\n17\r\n17jest liczba pierwsza\r\n";

const Letters letters[] = {
	{ "UTF-8 terminal", "LC_ALL=C.UTF-8", true, TtyIn::terminal, false, utf8_screen_for_17,
	  "" },
	{ "ISO-8859-2 terminal", "LC_ALL=pl_PL.ISO-8859-2", true, TtyIn::terminal, false,
	  iso_8859_2_screen_for_17, "" },
	{ "ASCII terminal", "LC_ALL=C", true, TtyIn::terminal, false, ascii_screen_for_17, "" },
	{ "input a pipe, UTF-8 terminal", "LC_ALL=C.UTF-8", true, TtyIn::pipe, false,
	  utf8_prompt + "\r\n" + utf8_result_for_17, "" },
	{ "output a pipe, UTF-8 locale", "LC_ALL=C.UTF-8", true, TtyIn::terminal, true, "17\r\n",
	  prompt + "\n17" + prime + "\n" },
	{ "UTF-8 locale not installed", "LANG=pl_PL.UTF-8", false, TtyIn::terminal, false,
	  utf8_screen_for_17, "" },
	{ "UTF-8 spelled utf8, not installed", "LANG=pl_PL.utf8", false, TtyIn::terminal, false,
	  utf8_screen_for_17, "" },
	{ "UTF-8 with a modifier, not installed", "LANG=sr_RS.UTF-8@latin", false, TtyIn::terminal,
	  false, utf8_screen_for_17, "" },
	{ "LC_CTYPE before LANG, not installed", "LC_CTYPE=pl_PL.ISO-8859-2 LANG=pl_PL.UTF-8",
	  false, TtyIn::terminal, false, iso_8859_2_screen_for_17, "" },
	{ "LC_ALL=C before LANG not installed", "LC_ALL=C LANG=pl_PL.UTF-8", false, TtyIn::terminal,
	  false, ascii_screen_for_17, "" },
	{ "a set iconv does not know, not installed", "LANG=pl_PL.NO-SUCH-SET", false,
	  TtyIn::terminal, false, ascii_screen_for_17, "" },
	{ "no set in the name, not installed", "LANG=pl_PL", false, TtyIn::terminal, false,
	  ascii_screen_for_17, "" },
};

INSTANTIATE_TEST_SUITE_P(Locales, LauncherLetters, testing::ValuesIn(letters), row_name<Letters>);

Start utf8_job()
{
	Start start = as_job();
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
	ASSERT_TRUE(key_ends_wait(t, screen));
}

TEST_F(LauncherJob, CtrlCAtThePromptEndsItAll)
{
	Terminal t(utf8_job());
	ASSERT_TRUE(t.shows(utf8_prompt + "\r\n", patience.prompt));
	t.type("\x03");
	EXPECT_EQ(t.end(), "killed by SIGINT");
	EXPECT_EQ(t.holding(true), "") << "left running";
	EXPECT_EQ(bytes(t.everything()), bytes(utf8_prompt + "\r\n^C"));
	EXPECT_EQ(t.changes(), "");
}

// Where the program waits for a key, the launcher's process becomes the
// program, so that its status is the program's, a signal to that process
// alone, as timeout or a process manager sends it, ends the program, and
// nothing of the job is left: at the prompt and at the wait.
class LauncherProcess : public ThroughLauncher<testing::TestWithParam<std::tuple<bool, Signal>>> {};

TEST_P(LauncherProcess, IsTheProgramsOwn)
{
	const auto [at_the_wait, sig] = GetParam();
	Terminal t(utf8_job());
	ASSERT_TRUE(t.shows(utf8_prompt + "\r\n", patience.prompt));
	if (at_the_wait) {
		t.type("17\n");
		ASSERT_TRUE(t.shows(utf8_screen_for_17));
		ASSERT_TRUE(t.in_raw_mode());
	}
	EXPECT_EQ(t.holder_running("algorytm liczby pierwsze"), t.pid);
	t.send(sig);
	EXPECT_EQ(t.end(), "killed by " + signal_name(sig));
	EXPECT_EQ(t.holding(true), "") << "left running";
	EXPECT_EQ(t.changes(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, LauncherProcess,
                         testing::Combine(testing::Bool(),
                                          testing::Values(Signal(SIGTERM), Signal(SIGHUP))),
                         [](const testing::TestParamInfo<std::tuple<bool, Signal>>& info) {
	                         return identifier(signal_name(std::get<1>(info.param)) +
	                                           (std::get<0>(info.param) ? " at the wait"
	                                                                    : " at the prompt"));
                         });

// Where standard input is no terminal the program waits for no key, and the
// launcher, on a terminal, waits for its filter and ends with the program's
// status: 0, or 128 and the number of the signal that ended it, from a pipe
// the program waits on at its prompt.
struct NoTerminal {
	const char* what;
	TtyIn in;
	int sig;
	const char* status;
};

std::ostream& operator<<(std::ostream& os, const NoTerminal& n)
{
	return os << n.what;
}

class LauncherInput : public ThroughLauncher<testing::TestWithParam<NoTerminal>> {};

TEST_P(LauncherInput, EndsWithTheProgramsStatusWhereItIsNoTerminal)
{
	const NoTerminal& n = GetParam();
	Start start = utf8_job();
	start.in = n.in;
	Terminal t(start);
	ASSERT_TRUE(t.shows(utf8_prompt + "\r\n", patience.prompt));
	if (n.sig) {
		const pid_t program = t.holder_running("algorytm liczby pierwsze");
		ASSERT_GT(program, 0);
		ASSERT_NE(program, t.pid) << "the launcher became the program";
		kill(program, n.sig);
	} else {
		ASSERT_TRUE(t.shows(utf8_prompt + "\r\n" + utf8_result_for_17));
	}
	EXPECT_EQ(t.end(), n.status);
	EXPECT_EQ(t.holding(true), "") << "left running";
}

const NoTerminal no_terminal[] = {
	{ "a pipe", TtyIn::pipe, 0, "exit status 0" },
	{ "a file", TtyIn::file, 0, "exit status 0" },
	{ "an empty pipe, SIGTERM", TtyIn::empty_pipe, SIGTERM, "exit status 143" },
	{ "an empty pipe, SIGHUP", TtyIn::empty_pipe, SIGHUP, "exit status 129" },
};
INSTANTIATE_TEST_SUITE_P(Inputs, LauncherInput, testing::ValuesIn(no_terminal),
                         row_name<NoTerminal>);

// Cases on the launcher's file, started by its path: the runner's command.
template <class Base> class OnLauncherFile : public Base {
protected:
	void SetUp() override
	{
		if (!launcher)
			GTEST_SKIP() << (native() ? "run on the package's launcher" : elsewhere);
	}
};

class LauncherFile : public OnLauncherFile<testing::Test> {
protected:
	const Folder folder;
};

// Through a relative link to an absolute one, from the links' folder.
TEST_F(LauncherFile, RunsThroughSymbolicLinksFromAnotherFolder)
{
	std::filesystem::create_directory(folder.path / "links");
	std::filesystem::create_symlink(std::filesystem::absolute(program_command[0]),
	                                folder.path / "links" / "launcher");
	std::filesystem::create_symlink("links/launcher", folder.path / "uruchom");
	Start start;
	start.environment = { "LC_ALL=C.UTF-8" };
	start.command = { "./uruchom" };
	const std::string where = folder.path.string();
	start.folder = where.c_str();
	Terminal t(start);
	EXPECT_TRUE(dialogue_on(t, utf8_screen_for_17));
}

// Copied out alone, it says so on standard error and ends with status 1.
TEST_F(LauncherFile, AloneSaysWhatItLacks)
{
	std::filesystem::copy_file(program_command[0], folder.path / "uruchom");
	Start start;
	start.out_to_pipe = true;
	start.command = { (folder.path / "uruchom").string() };
	Terminal t(start);
	const std::string message =
	        "Brak programu obok skryptu uruchom. / The program is not beside uruchom:\r\n"
	        "    " +
	        (folder.path / "bin/algorytm liczby pierwsze").string() +
	        "\r\n"
	        "Rozpakuj archiwum w calosci i uruchom skrypt uruchom w rozpakowanym katalogu.\r\n"
	        "Unpack the whole archive and start uruchom from the unpacked folder.\r\n";
	EXPECT_TRUE(t.shows(message));
	EXPECT_EQ(t.end(), "exit status 1");
	EXPECT_EQ(bytes(t.everything()), bytes(message));
}

// From a folder whose name ends in a line end, through a link there too.
TEST_F(LauncherFile, RunsFromAFolderWhoseNameEndsInALineEnd)
{
	const auto unpacked = std::filesystem::absolute(program_command[0]).parent_path();
	const auto odd = folder.path / "liczby\n";
	std::filesystem::create_directories(odd / "bin");
	std::filesystem::copy(unpacked / "bin", odd / "bin");
	std::filesystem::copy_file(program_command[0], odd / "uruchom");
	std::filesystem::create_symlink("liczby\n/uruchom", folder.path / "link\n");
	for (const char* name : { "liczby\n/uruchom", "link\n" }) {
		SCOPED_TRACE(literal(name));
		Start start;
		start.environment = { "LC_ALL=C.UTF-8" };
		start.command = { (folder.path / name).string() };
		Terminal t(start);
		EXPECT_TRUE(dialogue_on(t, utf8_screen_for_17));
	}
}

// With PATH holding only some of the tools it needs on a UTF-8 terminal,
// it names those it lacks, runs nothing and ends with status 1.
struct Tools {
	std::vector<std::string> tools;
	std::string lacking;
};

std::ostream& operator<<(std::ostream& os, const Tools& t)
{
	return os << "lacking " << t.lacking;
}

class LauncherFileTools : public OnLauncherFile<testing::TestWithParam<Tools>> {};

TEST_P(LauncherFileTools, NamesTheToolsItLacks)
{
	const Tools& c = GetParam();
	const Folder tools;
	for (const std::string& tool : c.tools)
		for (const char* dir : { "/usr/bin/", "/bin/" })
			if (std::filesystem::exists(dir + tool)) {
				std::filesystem::create_symlink(dir + tool, tools.path / tool);
				break;
			}
	Start start;
	start.environment = { "LC_ALL=C.UTF-8", "PATH=" + tools.path.string() };
	start.command = { std::filesystem::absolute(program_command[0]).string() };
	Terminal t(start);
	const std::string message =
	        "Brak polecen, ktorych potrzebuje skrypt uruchom: " + c.lacking +
	        "\r\nuruchom needs these commands, which are not on PATH: " + c.lacking + "\r\n";
	EXPECT_EQ(t.end(), "exit status 1");
	EXPECT_EQ(bytes(t.everything()), bytes(message));
}

const Tools tools[] = {
	{ { "sh" }, "tr" },
	{ { "sh", "locale", "iconv", "tr" }, "mktemp mkfifo rm" },
	{ { "sh", "locale", "tr", "mktemp", "rm" }, "mkfifo" },
};
INSTANTIATE_TEST_SUITE_P(Path, LauncherFileTools, testing::ValuesIn(tools),
                         [](const testing::TestParamInfo<Tools>& info) {
	                         return identifier("lacking " + info.param.lacking);
                         });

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
