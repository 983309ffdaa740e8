// The program on pipes.
#include "pipes.h"

#include "processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

Outcome run(const std::string& input, In in, Out out, const std::vector<std::string>& args,
            const char* folder, const std::vector<std::string>& command)
{
	int to[2], from[2], errs[2];
	// Close-on-exec matters most for the child's copy of to[1]: if the program inherited it, its
	// own input could never reach an end. The dup2 calls below make copies without that flag, so
	// the standard streams survive the exec.
	if (pipe2(to, O_CLOEXEC) || pipe2(from, O_CLOEXEC) || pipe2(errs, O_CLOEXEC))
		throw std::runtime_error(strerror(errno));
	// Closed before the fork, so that no process holds a reader and the program's first write to
	// its output already fails.
	if (out == Out::broken_pipe)
		close(from[0]);
	StartReport report;

	std::vector<std::string> all = command;
	all.insert(all.end(), args.begin(), args.end());
	pid_t pid = fork();
	if (pid == 0) {
		// The group's number is then the child's pid, which is what end_group(pid) relies on
		// below.
		setpgid(0, 0);
		dup2(to[0], 0);
		dup2(from[1], 1);
		dup2(errs[1], 2);
		if (in == In::closed)
			close(0);
		if (in == In::dev_null)
			dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
		if (out == Out::closed)
			close(1);
		if (folder && chdir(folder) != 0)
			_exit(126);
		exec_command(all, report.writer);
	}
	// While the runner kept from[1] or errs[1] open, reading them would never come to an end, even
	// after the program had gone.
	close(to[0]);
	close(from[1]);
	close(errs[1]);
	const std::string why = report.reason();
	if (!why.empty()) {
		close(to[1]);
		close(errs[0]);
		if (out != Out::broken_pipe)
			close(from[0]);
		waitpid(pid, nullptr, 0);
		throw std::runtime_error(why);
	}

	// The input is small enough for the pipe's buffer, so one write cannot
	// block however little of it the program reads.
	if (!input.empty())
		(void)!write(to[1], input.data(), input.size());
	if (in != In::held_open)
		close(to[1]);

	Outcome r;
	Clock::time_point line_ends[2];
	long lines = 0;
	std::vector<pollfd> fds = { { errs[0], POLLIN, 0 } };
	if (out != Out::broken_pipe)
		fds.push_back({ from[0], POLLIN, 0 });
	// Read until both pipes close, or until the program has ended and left
	// nothing more in them: a process that it started, such as Wine's
	// server, may hold them open long after.
	int ended = -1;
	rusage used{};
	const auto deadline = Clock::now() + patience.count;
	while (!fds.empty() && Clock::now() < deadline) {
		int status;
		if (ended == -1 && wait4(pid, &status, WNOHANG, &used) == pid)
			ended = status;
		// While the program runs, poll returns at least every 100 ms so that wait4 looks again.
		// Once it has ended, poll does not wait, and the first empty look ends the loop.
		if (poll(fds.data(), fds.size(), ended == -1 ? 100 : 0) <= 0) {
			if (ended != -1)
				break;
			continue;
		}
		for (size_t i = 0; i < fds.size(); i++) {
			if (!fds[i].revents)
				continue;
			char buf[4096];
			ssize_t n = read(fds[i].fd, buf, sizeof buf);
			if (n > 0 && fds[i].fd == errs[0]) {
				r.err.append(buf, size_t(n));
			} else if (n > 0) {
				r.out.append(buf, size_t(n));
				const long ends = std::count(r.out.begin(), r.out.end(), '\n');
				while (lines < 2 && lines < ends)
					line_ends[lines++] = Clock::now();
			} else {
				// The erase shifts the later entries, so the pass stops here and poll fills in
				// fresh results for the pipe that is left.
				close(fds[i].fd);
				fds.erase(fds.begin() + long(i));
				break;
			}
		}
	}
	for (auto& p : fds)
		close(p.fd);
	// The pipes can close before the program ends, or the deadline can pass first. finish then
	// waits for what is left of the same deadline, and a killed program has status -1.
	r.status = ended != -1 ? ended : finish(pid, deadline, &used);
	r.cpu = std::chrono::seconds(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
	        std::chrono::microseconds(used.ru_utime.tv_usec + used.ru_stime.tv_usec);
	end_group(pid);
	if (in == In::held_open)
		close(to[1]);
	if (lines == 2)
		r.between_lines = line_ends[1] - line_ends[0];
	return r;
}
