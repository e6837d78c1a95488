// A structural check of a MusicXML file as the converter writes it.
#pragma once

#include <cstddef>
#include <string>

// Empty when the bytes are UTF-8 text without control characters (tab,
// line feed and carriage return aside) that starts with an XML
// declaration, whose elements nest and close, one root holding the rest,
// whose attribute values are quoted and whose character references are
// well formed; otherwise what is wrong, with the byte's offset.
std::string xmlcheck(const unsigned char *data, std::size_t size);
