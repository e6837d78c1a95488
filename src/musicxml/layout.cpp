// The score's head: the work and its composer from the file's names, the
// software that wrote it (no date, so that the same input gives the same
// bytes), the page (A4 with a 7 mm staff; the line and page breaks are left
// to the reader, but for a bar wider than the page: linebreaks.cpp), and
// the title and the composer as credits of page 1, so that every reader
// shows them where a musician looks for them.
#include "musicxml.h"

namespace ymscore {
namespace musicxml {

namespace {

constexpr int margin = pagemargin;

// A name of the file in UTF-8 at the free end of text, which holds room for it.
const char *converted(buffer<unsigned char> &text, std::size_t *used, const char *name) {
  char *out = reinterpret_cast<char *>(text.data) + *used;
  const std::size_t room = 3 * std::strlen(name) + 4;
  *used += cp437(name, out, room) + 1;
  return out;
}

void credit(xmlout &x, const char *type, const char *text, int cx, int cy, const char *justify, const char *valign,
            int size) {
  line(x);
  lit(x, "<credit page=\"1\">");
  ++x.depth;
  textline(x, "credit-type", type);
  line(x);
  lit(x, "<credit-words default-x=\"");
  number(x, cx);
  lit(x, "\" default-y=\"");
  number(x, cy);
  lit(x, "\" justify=\"");
  raw(x, justify, std::strlen(justify));
  lit(x, "\" valign=\"");
  raw(x, valign, std::strlen(valign));
  lit(x, "\" font-size=\"");
  number(x, size);
  lit(x, "\">");
  escaped(x, text, std::strlen(text));
  lit(x, "</credit-words>");
  close(x, "credit");
}

}  // namespace

bool header(xmlout &x, const runstate &rs, buffer<unsigned char> &text) {
  const std::size_t room = 3 * (std::strlen(rs.name) + std::strlen(rs.author) + std::strlen(rs.comment)) + 16;
  if (!text.reserve(room)) return false;
  std::size_t used = 0;
  const char *name = converted(text, &used, rs.name);
  const char *author = converted(text, &used, rs.author);
  const char *comment = converted(text, &used, rs.comment);

  lit(x, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
         "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
         "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
         "<score-partwise version=\"4.0\">");
  x.depth = 1;
  if (name[0] != '\0') {
    open(x, "work");
    textline(x, "work-title", name);
    close(x, "work");
  }
  open(x, "identification");
  if (author[0] != '\0') {
    line(x);
    lit(x, "<creator type=\"composer\">");
    escaped(x, author, std::strlen(author));
    lit(x, "</creator>");
  }
  open(x, "encoding");
  line(x);
  lit(x, "<software>ymscore ");
  lit(x, YMSCORE_VERSION);
  lit(x, "</software>");
  line(x);
  lit(x, "<supports element=\"accidental\" type=\"yes\"/>");
  line(x);
  lit(x, "<supports element=\"beam\" type=\"yes\"/>");
  line(x);
  lit(x, "<supports element=\"print\" attribute=\"new-page\" type=\"no\"/>");
  line(x);
  lit(x, "<supports element=\"print\" attribute=\"new-system\" type=\"no\"/>");
  line(x);
  lit(x, "<supports element=\"stem\" type=\"no\"/>");
  close(x, "encoding");
  if (comment[0] != '\0') {
    open(x, "miscellaneous");
    line(x);
    lit(x, "<miscellaneous-field name=\"comment\">");
    escaped(x, comment, std::strlen(comment));
    lit(x, "</miscellaneous-field>");
    close(x, "miscellaneous");
  }
  close(x, "identification");

  open(x, "defaults");
  open(x, "scaling");
  numberline(x, "millimeters", 7);
  numberline(x, "tenths", 40);
  close(x, "scaling");
  open(x, "page-layout");
  numberline(x, "page-height", pageheight);
  numberline(x, "page-width", pagewidth);
  line(x);
  lit(x, "<page-margins type=\"both\">");
  ++x.depth;
  numberline(x, "left-margin", margin);
  numberline(x, "right-margin", margin);
  numberline(x, "top-margin", margin);
  numberline(x, "bottom-margin", margin);
  close(x, "page-margins");
  close(x, "page-layout");
  open(x, "system-layout");
  open(x, "system-margins");
  numberline(x, "left-margin", 0);
  numberline(x, "right-margin", 0);
  close(x, "system-margins");
  numberline(x, "system-distance", 45);
  numberline(x, "top-system-distance", 170);
  close(x, "system-layout");
  open(x, "staff-layout");
  numberline(x, "staff-distance", 35);
  close(x, "staff-layout");
  close(x, "defaults");

  if (name[0] != '\0')
    credit(x, "title", name, pagewidth / 2, pageheight - margin, "center", "top", 22);
  if (author[0] != '\0')
    credit(x, "composer", author, pagewidth - margin, pageheight - margin - 90, "right", "bottom", 12);
  return true;
}

}  // namespace musicxml
}  // namespace ymscore
