// The test runner's options, and the check of its filter.
#include "options.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

// Keeps the settings that the harness reads as globals and works out from them how long to wait
// and how to judge the program. The first word of program_command decides both, so it has to be
// filled before set_patience(), native() or timed_by_the_wall() is called. set_preload() makes a
// folder of links that remove_links() takes away again. init_google_test() comes before
// patterns_matching_nothing() and run_chosen_cases(), since it parses the filter and registers the
// parameterized cases that they go through.
std::vector<std::string> program_command;
bool windows = false;
std::string newline = "\n";
bool run_command = false, launcher = false;
std::string preload;
Patience patience;
// Empty until set_preload() has made its folder, which is how remove_links() knows whether there
// is one.
static std::filesystem::path links;

std::string temporary_folder(bool plain)
{
	const char* tmpdir = getenv("TMPDIR");
	if (!tmpdir || !*tmpdir || (plain && strpbrk(tmpdir, " :")))
		return "/tmp";
	return tmpdir;
}

void set_preload(const std::string& given)
{
	// The loader splits LD_PRELOAD at spaces as well as colons, so each
	// library is named by a link from a folder whose path has neither.
	std::string made = temporary_folder(true) + "/prime-test-XXXXXX";
	// mkdtemp() writes the chosen name over the X's in place, so made then names the real folder.
	if (!mkdtemp(made.data()))
		throw std::runtime_error(made + ": " + strerror(errno));
	// Kept before the libraries are looked at, so that remove_links() can still clear the folder
	// when a missing one throws below.
	links = made;
	// In "LD_PRELOAD=/a/x.so:/b/y.so" value is 11, and preload starts as "LD_PRELOAD=". With no
	// '=', npos + 1 wraps to 0 and all of it is the list.
	const size_t value = given.rfind('=') + 1;
	preload = given.substr(0, value);
	std::istringstream libraries(given.substr(value));
	for (std::string library; std::getline(libraries, library, ':');) {
		if (!std::filesystem::is_regular_file(library))
			throw std::runtime_error("no library at " + library);
		// The link keeps the library's file name, so two libraries of the same name make
		// create_symlink() throw.
		const auto link = links / std::filesystem::path(library).filename();
		std::filesystem::create_symlink(library, link);
		// A colon goes in only once preload has grown past its prefix, so none comes before the
		// first link.
		preload += (preload.size() > value ? ":" : "") + link.string();
	}
}

void remove_links()
{
	// remove_all() deletes the links themselves, not the libraries they point to.
	if (!links.empty())
		std::filesystem::remove_all(links);
}

static std::string starter()
{
	// "/usr/bin/qemu-arm" gives "qemu-arm"; a name without a slash stays whole, as npos + 1 is 0.
	return program_command.empty()
	               ? ""
	               : program_command[0].substr(program_command[0].rfind('/') + 1);
}

bool native()
{
	// rfind() from position 0 can match only at the start, so this tests for a prefix: "qemu-arm"
	// counts, "my-qemu" does not.
	return !windows && starter().rfind("qemu", 0) != 0;
}

bool timed_by_the_wall()
{
	return windows || starter() == "node" || starter() == "nodejs";
}

void set_patience(bool builds_first)
{
	const std::string starter = ::starter();
	int slowness = 1;
	// By prefix again, so "qemu-arm" gets 40 s for a reaction and 600 s for a count, where others
	// get 4 s and 60 s.
	for (const char* slow : { "qemu", "wine", "valgrind" })
		if (starter.rfind(slow, 0) == 0)
			slowness = 10;
	patience.reaction = 4s * slowness;
	patience.count = 60s * slowness;
	// A build before the first prompt gets a fixed 300 s, whatever the slowness.
	patience.prompt = builds_first ? 300s : patience.reaction;
}

// GoogleTest's own rule: * is any text, ? any one character.
static bool matches(const char* pattern, const char* name)
{
	if (*pattern == '\0')
		return *name == '\0';
	// The star either ends here or takes one more character and stays: "a*c" matches "abc" after
	// the star has taken "b".
	if (*pattern == '*')
		return matches(pattern + 1, name) || (*name && matches(pattern, name + 1));
	return *name && (*pattern == '?' || *pattern == *name) && matches(pattern + 1, name + 1);
}

std::string patterns_matching_nothing()
{
	const std::string filter = GTEST_FLAG_GET(filter);
	// The first '-' splits the filter: "A.*:-B.*" gives "A.*:" to choose and "B.*" to leave out.
	// Without one, substr(0, npos) is the whole filter.
	const size_t minus = filter.find('-');
	std::string none;
	auto check = [&](const std::string& patterns, const char* sign) {
		std::istringstream each(patterns);
		for (std::string pattern; std::getline(each, pattern, ':');) {
			if (pattern.empty() || pattern == "*")
				continue;
			bool found = false;
			// Goes through all registered cases, not just the chosen ones, so a pattern is judged
			// apart from the rest of the filter.
			const auto& cases = *testing::UnitTest::GetInstance();
			for (int s = 0; s < cases.total_test_suite_count() && !found; s++) {
				const testing::TestSuite& suite = *cases.GetTestSuite(s);
				for (int t = 0; t < suite.total_test_count() && !found; t++) {
					const testing::TestInfo& test = *suite.GetTestInfo(t);
					const std::string name =
					        std::string(test.test_suite_name()) + "." +
					        test.name();
					found = matches(pattern.c_str(), name.c_str());
				}
			}
			if (!found)
				none += (none.empty() ? "" : ", ") + (sign + pattern);
		}
	};
	check(filter.substr(0, minus), "");
	if (minus != std::string::npos)
		check(filter.substr(minus + 1), "-");
	return none;
}

// GoogleTest's printer, but for the skip with no reason that fail-fast
// gives each case it leaves out, which would say only "Skipped" at the
// case's line: the summary counts those cases as not run.
class Printer : public testing::TestEventListener {
public:
	explicit Printer(testing::TestEventListener* printer) : printer(printer) {}
	void OnTestProgramStart(const testing::UnitTest& u) override
	{
		printer->OnTestProgramStart(u);
	}
	void OnTestIterationStart(const testing::UnitTest& u, int i) override
	{
		printer->OnTestIterationStart(u, i);
	}
	void OnEnvironmentsSetUpStart(const testing::UnitTest& u) override
	{
		printer->OnEnvironmentsSetUpStart(u);
	}
	void OnEnvironmentsSetUpEnd(const testing::UnitTest& u) override
	{
		printer->OnEnvironmentsSetUpEnd(u);
	}
	// The base class gives this event an empty body, so without the override it would be lost with
	// no compile error.
	void OnTestSuiteStart(const testing::TestSuite& s) override
	{
		printer->OnTestSuiteStart(s);
	}
	void OnTestStart(const testing::TestInfo& t) override
	{
		printer->OnTestStart(t);
	}
	void OnTestPartResult(const testing::TestPartResult& r) override
	{
		if (!r.skipped() || *r.message())
			printer->OnTestPartResult(r);
	}
	void OnTestEnd(const testing::TestInfo& t) override
	{
		printer->OnTestEnd(t);
	}
	void OnTestSuiteEnd(const testing::TestSuite& s) override
	{
		printer->OnTestSuiteEnd(s);
	}
	void OnEnvironmentsTearDownStart(const testing::UnitTest& u) override
	{
		printer->OnEnvironmentsTearDownStart(u);
	}
	void OnEnvironmentsTearDownEnd(const testing::UnitTest& u) override
	{
		printer->OnEnvironmentsTearDownEnd(u);
	}
	void OnTestIterationEnd(const testing::UnitTest& u, int i) override
	{
		printer->OnTestIterationEnd(u, i);
	}
	void OnTestProgramEnd(const testing::UnitTest& u) override
	{
		printer->OnTestProgramEnd(u);
	}

private:
	// Owned here, because Release() takes the printer out of the list, which then no longer
	// deletes it.
	std::unique_ptr<testing::TestEventListener> printer;
};

void init_google_test(int* argc, char** argv)
{
	if (const char* results = getenv("TEST_RESULTS")) {
		const char* entry = getenv("TEST_ENTRY");
		const std::string name =
		        entry ? entry : std::filesystem::path(argv[0]).filename().string();
		// Set before InitGoogleTest(), so a --gtest_output on the command line still wins. The
		// process id keeps runs of the same name from overwriting each other's file.
		GTEST_FLAG_SET(output, std::string("xml:") + results + "/" + name + "-" +
		                               std::to_string(getpid()) + ".xml");
		// Processes that the cases start inherit the environment; a runner among them would
		// otherwise write results there too.
		unsetenv("TEST_RESULTS");
	}
	testing::InitGoogleTest(argc, argv);
	auto& listeners = testing::UnitTest::GetInstance()->listeners();
	if (auto* printer = listeners.default_result_printer())
		listeners.Append(new Printer(listeners.Release(printer)));
}

int run_chosen_cases(const char* runner)
{
	const int failed = RUN_ALL_TESTS();
	const auto& cases = *testing::UnitTest::GetInstance();
	// Asked only after RUN_ALL_TESTS(), which applies the filter and the sharding that this count
	// reflects.
	if (cases.test_to_run_count() == 0) {
		const char* shards = getenv("GTEST_TOTAL_SHARDS");
		const char* shard = getenv("GTEST_SHARD_INDEX");
		// The index counts from 0 and the message from 1: index 2 of 4 is told as shard 3 of 4.
		if (shards && shard && std::atoi(shards) > 1)
			fprintf(stderr,
			        "%s: shard %d of %s gets none of the cases that the filter '%s' "
			        "chooses\n",
			        runner, std::atoi(shard) + 1, shards,
			        GTEST_FLAG_GET(filter).c_str());
		else
			fprintf(stderr, "%s: the filter '%s' chooses no case\n", runner,
			        GTEST_FLAG_GET(filter).c_str());
		return 1;
	}
	const char* entry = getenv("TEST_ENTRY");
	const char* leg = getenv("TEST_LEG");
	// Without both variables the loop ends at once, as the command to run a failed case alone
	// needs them.
	for (int s = 0; entry && leg && s < cases.total_test_suite_count(); s++) {
		const testing::TestSuite& suite = *cases.GetTestSuite(s);
		for (int t = 0; t < suite.total_test_count(); t++) {
			const testing::TestInfo& test = *suite.GetTestInfo(t);
			if (test.result()->Failed())
				printf("%s.%s failed in %s; alone: "
				       "/usr/bin/python3 tests/command/case.py %s '%s.%s' %s\n",
				       test.test_suite_name(), test.name(), entry, leg,
				       test.test_suite_name(), test.name(), entry);
		}
	}
	return failed;
}
