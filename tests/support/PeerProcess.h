// Another program started by a test, talked to through its standard input and output: a line
// is read as soon as it is written, so no test waits by sleeping.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& command) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<char*> argv;
            for (const std::string& part : command)
                argv.push_back(const_cast<char*>(part.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = fdopen(out[0], "r");
    }
    ~PeerProcess() {
        CloseInput();
        if (pid_ > 0 && !waited_)
            kill(pid_, SIGKILL);
        Wait();
        if (output_)
            fclose(output_);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // The next line without its end; empty once the program has closed its output.
    std::string ReadLine() {
        char line[4096];
        if (!output_ || !fgets(line, sizeof line, output_))
            return {};
        std::string text = line;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    // The peers end when their input ends.
    void CloseInput() {
        if (input_ >= 0)
            close(input_);
        input_ = -1;
    }
    void Kill() { kill(pid_, SIGKILL); }
    // The exit code, or -1 when it died of a signal.
    int Wait() {
        if (pid_ <= 0)
            return -1;
        if (!waited_) {
            int status = 0;
            waited_ = true;
            status_ =
                waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    FILE* output_ = nullptr;
    bool waited_ = false;
    int status_ = -1;
};
