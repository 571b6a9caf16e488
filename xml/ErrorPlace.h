#pragma once

#include "KsXml.h"
#include "XmlException.h"

#include <string>

namespace kestrel::xml {

// The error's message after the file's name and the line and column where the
// text reader stopped ("<file>", line 3, column 14: <message>), lines and
// columns counted from 1, a column in bytes, as a windows-1251 file has one
// byte a character; the message as it is when the error has no place.
std::string LocatedMessage(const std::string& fileName, const Exception& error);

// Loads the file into the document as LoadFromFile does; a reader's error is
// raised again with LocatedMessage's text and the same offset.
void LoadFileTellingWhere(IXmlDocument& document, const std::string& fileName);

} // namespace kestrel::xml
