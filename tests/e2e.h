// Running the built converter as a user would, with its dialogue through a pipe.
#pragma once

#include <string>
#include <vector>

struct runresult {
  std::string out;  // everything the program printed
  int status = 0;   // exit status, or minus the signal that ended it
};

// Starts the converter in folder cwd, writes input to its standard input
// and closes it, and collects its output. A run that takes longer than
// timeout seconds is killed and counted as a hang (status -SIGKILL).
runresult runymscore(const std::string &input, const std::string &cwd, int timeout = 30);

// Starts the converter with the arguments args (argv[0] is "ymscore") in
// folder cwd, writes input to its standard input and closes it, and
// collects its standard output in out and its standard error in *err
// (dropped when err is null). Killed as a hang after timeout seconds.
runresult runargs(const std::vector<std::string> &args, const std::string &input, const std::string &cwd,
                  std::string *err = nullptr, int timeout = 60);

// A new empty folder for one test, under the build tree.
std::string scratchdir();

std::string readfile(const std::string &path);
void writefile(const std::string &path, const std::string &bytes);
bool exists(const std::string &path);
std::vector<std::string> listdir(const std::string &dir);  // names, sorted, without . and ..

// The dialogue's answers as the converter reads them, one per line.
std::string answers(const std::string &in, const std::string &out, const std::string &p1 = "0",
                    const std::string &p2 = "0", const std::string &p3 = "0", const std::string &key = "n");
