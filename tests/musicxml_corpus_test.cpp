// MusicXML scores of real YM files: valid against the MusicXML 4.0 schema,
// every measure complete, and their notes (read back by the tests' own
// reader: pitch, onset, length, ties joined, tremolos expanded) exactly
// those of the --notes=score MIDI file of the same options.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "e2e.h"
#include "xmlread.h"

namespace {

const std::string schema = std::string(YMSCORE_CORPUS) + "/../musicxml-4.0";

// Every twelfth file of each folder, so that every kind of file is read.
std::vector<std::string> sample() {
  const std::string corpus = YMSCORE_CORPUS;
  std::vector<std::string> files;
  for (const std::string folder : {"ym2", "ym3", "ym3b", "ym5", "ym6", "plain"}) {
    const std::vector<std::string> names = listdir(corpus + "/" + folder);
    for (std::size_t k = 0; k < names.size(); k += 12) files.push_back(corpus + "/" + folder + "/" + names[k]);
  }
  // The largest, and shuffles written straight under a swing mark (of
  // eighths, of 16ths at two ticks for each of the MIDI file's).
  struct stat st;
  for (const char *name : {"/ym5/c53413667003.ym", "/ym3/de778642d639.ym", "/ym6/5408e1ef5260.ym"})
    if (stat((corpus + name).c_str(), &st) == 0) files.push_back(corpus + name);
  return files;
}

// The notes of both files of one input under the options, compared.
void compare(const std::string &file, const std::vector<std::string> &options, const std::string &dir,
             bool validate) {
  std::vector<std::string> midiargs = {"-o", dir + "/a.mid", "--notes=score"};
  std::vector<std::string> xmlargs = {"-o", dir + "/a.musicxml", "--format=musicxml"};
  for (const std::string &o : options) midiargs.push_back(o), xmlargs.push_back(o);
  midiargs.push_back(file);
  xmlargs.push_back(file);
  std::string err;
  ASSERT_EQ(runargs(midiargs, "", dir, &err).status, 0) << file << ": " << err;
  ASSERT_EQ(runargs(xmlargs, "", dir, &err).status, 0) << file << ": " << err;
  int division = 0;
  std::string error;
  const std::vector<playednote> want = midinotes(readfile(dir + "/a.mid"), &division, &error);
  ASSERT_EQ(error, "") << file;
  scoreread got = readscore(readfile(dir + "/a.musicxml"));
  ASSERT_EQ(got.error, "") << file;
  // A score may count two ticks for each of the MIDI file's (a shuffle).
  EXPECT_TRUE(rescale(got, division)) << file << ": divisions " << got.divisions << " for " << division;
  EXPECT_TRUE(got.incomplete.empty()) << file << ": " << got.incomplete.size() << " measures do not add up, first "
                                      << (got.incomplete.empty() ? "" : got.incomplete[0]);
  ASSERT_EQ(got.notes.size(), want.size()) << file;
  std::size_t differ = 0, first = want.size();
  for (std::size_t k = 0; k < want.size(); ++k)
    if (!(got.notes[k] == want[k])) {
      ++differ;
      if (first == want.size()) first = k;
    }
  EXPECT_EQ(differ, 0u) << file << ": first at " << first << ": track " << want[first].track << " key "
                        << want[first].key << " at " << want[first].onset << " for " << want[first].length
                        << ", read " << got.notes[first].key << " at " << got.notes[first].onset << " for "
                        << got.notes[first].length;
  if (validate) {
    const std::string v = schemacheck(dir + "/a.musicxml", schema);
    if (v.compare(0, 5, "skip:") == 0) {
      static bool said = false;
      if (!said) std::printf("schema check skipped: %s\n", v.c_str() + 6);
      said = true;
    } else {
      EXPECT_EQ(v, "") << file;
    }
  }
}

TEST(musicxmlcorpus, notesasmidi) {
  const std::vector<std::string> files = sample();
  if (files.empty()) GTEST_SKIP() << "skipped: no corpus under " << YMSCORE_CORPUS;
  const std::string dir = scratchdir();
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    compare(file, {"--drums"}, dir, true);
    if (HasFatalFailure()) return;
  }
  std::printf("%zu corpus files: MusicXML notes equal to the MIDI file's\n", files.size());
}

// The other options that shape the notes: voices, loops, a forced beat,
// the plain tempo, the classic tempo.
TEST(musicxmlcorpus, options) {
  const std::vector<std::string> files = sample();
  if (files.empty()) GTEST_SKIP() << "skipped: no corpus under " << YMSCORE_CORPUS;
  const std::string dir = scratchdir();
  const std::vector<std::vector<std::string>> sets = {
      {"--voices=AC"}, {"--loops=2", "--drums"}, {"--beat=18", "--meter=3"}, {"--tempo=frames"}, {"--tempo=classic"}};
  for (std::size_t k = 0; k < files.size(); k += 8)
    for (const auto &set : sets) {
      SCOPED_TRACE(files[k] + " " + set[0]);
      compare(files[k], set, dir, false);
      if (HasFatalFailure()) return;
    }
}

}  // namespace
