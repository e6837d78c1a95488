// How the output reaches the disk: replaced whole, never half-written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "dump.h"
#include "e2e.h"

namespace {

mode_t modeof(const std::string &path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(save, newfilegetsthecreationmode) {
  std::string dir = scratchdir();
  writefile(dir + "/in.ym", tinydump().image());
  mode_t old = umask(027);
  runresult r = runymscore(answers("in.ym", "out.mid"), dir);
  umask(old);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(modeof(dir + "/out.mid"), mode_t(0640));
  EXPECT_EQ(listdir(dir), (std::vector<std::string>{"in.ym", "out.mid"}));
}

TEST(save, existingfileisreplacedandkeepsitsmode) {
  std::string dir = scratchdir();
  writefile(dir + "/in.ym", tinydump().image());
  writefile(dir + "/out.mid", std::string(5000, 'x'));
  chmod((dir + "/out.mid").c_str(), 0604);
  runresult r = runymscore(answers("in.ym", "out.mid"), dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readfile(dir + "/out.mid"), str(tinyfile()));
  EXPECT_EQ(modeof(dir + "/out.mid"), mode_t(0604));
  EXPECT_EQ(listdir(dir), (std::vector<std::string>{"in.ym", "out.mid"}));
}

// A link stays a link; the file it points at gets the new bytes, also
// through a relative link in another folder.
TEST(save, followssymboliclinks) {
  std::string dir = scratchdir();
  writefile(dir + "/in.ym", tinydump().image());
  mkdir((dir + "/music").c_str(), 0777);
  writefile(dir + "/music/target.mid", "old");
  ASSERT_EQ(symlink("target.mid", (dir + "/music/link.mid").c_str()), 0);
  ASSERT_EQ(symlink("music/link.mid", (dir + "/out.mid").c_str()), 0);
  ASSERT_EQ(symlink("music/new.mid", (dir + "/dangling.mid").c_str()), 0);
  EXPECT_EQ(runymscore(answers("in.ym", "out.mid"), dir).status, 0);
  EXPECT_EQ(readfile(dir + "/music/target.mid"), str(tinyfile()));
  EXPECT_EQ(runymscore(answers("in.ym", "dangling.mid"), dir).status, 0);
  EXPECT_EQ(readfile(dir + "/music/new.mid"), str(tinyfile()));
  char buf[64];
  ssize_t n = readlink((dir + "/out.mid").c_str(), buf, sizeof buf);
  EXPECT_EQ(std::string(buf, std::size_t(n > 0 ? n : 0)), "music/link.mid");
  EXPECT_EQ(listdir(dir + "/music"), (std::vector<std::string>{"link.mid", "new.mid", "target.mid"}));
}

// Something that is not a regular file is written where it stands.
TEST(save, devicesarewritteninplace) {
  std::string dir = scratchdir();
  writefile(dir + "/in.ym", tinydump().image());
  runresult r = runymscore(answers("in.ym", "/dev/null"), dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(listdir(dir), std::vector<std::string>{"in.ym"});
}

}  // namespace

namespace {

// Without a temporary file there is no safe way to replace a file, so a
// folder we may not add to is refused, and its file keeps its bytes.
TEST(save, readonlyfolderisrefused) {
  if (geteuid() == 0) GTEST_SKIP() << "skipped: a folder's permissions don't bind root";
  std::string dir = scratchdir();
  writefile(dir + "/in.ym", tinydump().image());
  mkdir((dir + "/locked").c_str(), 0777);
  writefile(dir + "/locked/out.mid", "earlier");
  chmod((dir + "/locked").c_str(), 0555);
  runresult r = runymscore(answers("in.ym", "locked/out.mid"), dir);
  chmod((dir + "/locked").c_str(), 0777);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Save Error. Cannot open locked/out.mid \n"), std::string::npos) << r.out;
  EXPECT_EQ(readfile(dir + "/locked/out.mid"), "earlier");
}

}  // namespace
