/*
 * TXmlDocument builds, loads and saves its tree, and a process-wide registry keeps resource data
 * for LoadFromResource. Loads clear the document's children and attributes before reading. Text is
 * parsed with the current name table. Input that begins with the binary marker instead gets a new
 * name table, and readBinaryDocument fills it. Saves write either the Xml() text or the binary
 * form, through a writer that writeBinaryDocument flushes at the end.
 */
#include "XmlBinary.h"
#include "XmlNodes.h"
#include "XmlReader.h"

#include <map>
#include <utility>

namespace kestrel::xml {

namespace {

std::map<std::pair<std::string, std::string>, std::string>& resources() {
    // The map is created on first use and is shared by every document, keyed by the pair (type,
    // name).
    static std::map<std::pair<std::string, std::string>, std::string> table;
    return table;
}

} // namespace

// The marker alone holds no document, so 14 bytes or fewer are always text.
bool IsBinaryXml(std::string_view text) {
    return text.size() > BinaryMarker.size() && text.substr(0, BinaryMarker.size()) == BinaryMarker;
}

void RegisterXmlResource(std::string type, std::string name, std::string data) {
    // Registering the same pair again replaces its data.
    resources()[{std::move(type), std::move(name)}] = std::move(data);
}

TXmlDocument::TXmlDocument(TXmlNameTable& nameTable)
    : TXmlNodeImpl(NODE_DOCUMENT, TXmlNameTable::DocumentId, nameTable),
      m_keepWhiteSpace(DefaultKeepWhiteSpace) {}

std::string TXmlDocument::Text() {
    return childTexts(*this);
}

void TXmlDocument::SetText(std::string_view text) {
    // Only the children are replaced; the attributes stay.
    RemoveAllChildren();
    insertChild(0, *new TXmlText(Variant(text), *m_nameTable));
}

// Leading children that are not elements, such as the declaration instruction or comments, are
// passed over; the result is null when there is no child list or no element in it.
Ref<IXmlElement> TXmlDocument::DocumentElement() {
    TXmlNodeList* list = existingChildren();
    for (std::int32_t i = 0; list != nullptr && i < list->count(); ++i)
        if (list->at(i).m_nodeType == NODE_ELEMENT)
            return static_cast<TXmlElement*>(&list->at(i));
    return nullptr;
}

Ref<IXmlElement> TXmlDocument::NewDocument(std::string_view version, std::string_view encoding,
                                           std::int32_t rootNameId) {
    RemoveAllChildren();
    // For example, version "1.0" and encoding "UTF-8" give the data version="1.0"
    // encoding="UTF-8", and this goes into an instruction at index 0 with the XmlId target.
    std::string declaration =
        "version=\"" + std::string(version) + "\" encoding=\"" + std::string(encoding) + "\"";
    insertChild(0, *new TXmlProcessingInstruction(TXmlNameTable::XmlId, declaration, *m_nameTable));
    Ref<TXmlElement> root(new TXmlElement(rootNameId, *m_nameTable));
    // The root goes at index 1, after the declaration.
    insertChild(1, *root);
    return root;
}

Ref<IXmlElement> TXmlDocument::NewDocument(std::string_view version, std::string_view encoding,
                                           std::string_view rootName) {
    return NewDocument(version, encoding, intern(rootName));
}

Ref<IXmlElement> TXmlDocument::CreateElement(std::int32_t nameId) {
    // The new node is not inserted anywhere; the caller places it.
    return new TXmlElement(nameId, *m_nameTable);
}

Ref<IXmlElement> TXmlDocument::CreateElement(std::string_view name) {
    return CreateElement(intern(name));
}

Ref<IXmlNode> TXmlDocument::CreateText(std::string_view text) {
    return new TXmlText(Variant(text), *m_nameTable);
}

Ref<IXmlNode> TXmlDocument::CreateCDataSection(std::string_view text) {
    return new TXmlCDATASection(text, *m_nameTable);
}

Ref<IXmlNode> TXmlDocument::CreateComment(std::string_view text) {
    return new TXmlComment(text, *m_nameTable);
}

Ref<IXmlNode> TXmlDocument::CreateInstruction(std::string_view target, std::string_view data) {
    return CreateInstruction(intern(target), data);
}

Ref<IXmlNode> TXmlDocument::CreateInstruction(std::int32_t targetId, std::string_view data) {
    return new TXmlProcessingInstruction(targetId, data, *m_nameTable);
}

void TXmlDocument::clearForLoad() {
    RemoveAllChildren();
    removeAllAttrs();
}

void TXmlDocument::LoadXml(std::string_view text) {
    // LoadBinaryXml clears the document itself.
    if (IsBinaryXml(text)) {
        LoadBinaryXml(text);
        return;
    }
    clearForLoad();
    TXmlStrSource source(text);
    // The name table is kept, so names from the text are added to the current one.
    ParseNodes(*this, source, m_keepWhiteSpace);
}

void TXmlDocument::LoadFromStream(TStream& stream) {
    clearForLoad();
    // Only more than 14 remaining bytes can hold a binary document; shorter streams go straight to
    // the text parser.
    if (stream.Size() - stream.Position() > static_cast<std::int64_t>(BinaryMarker.size())) {
        char head[BinaryMarker.size()];
        stream.ReadBuffer(head, sizeof head);
        // The reader starts right after the marker, so its first read is the options word.
        if (std::string_view(head, sizeof head) == BinaryMarker) {
            m_nameTable = new TXmlNameTable(DefaultNameTableSize);
            TStmXmlReader reader(stream);
            readBinaryDocument(reader, *this);
            return;
        }
        // On a mismatch the 14 bytes are stepped back over, so the parser sees the text from its
        // start.
        stream.Seek(-static_cast<std::int64_t>(sizeof head), TStream::Origin::Current);
    }
    TXmlStmSource source(stream);
    ParseNodes(*this, source, m_keepWhiteSpace);
}

void TXmlDocument::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileStream::Mode::OpenRead);
    LoadFromStream(stream);
}

void TXmlDocument::LoadFromResource(std::string_view type, std::string_view name) {
    auto found = resources().find({std::string(type), std::string(name)});
    // When the pair is not registered, or its data is empty, the document is left as it was, not
    // cleared.
    if (found != resources().end() && !found->second.empty())
        LoadXml(found->second);
}

void TXmlDocument::SaveToStream(TStream& stream) {
    std::string xml = Xml();
    stream.WriteBuffer(xml.data(), xml.size());
}

void TXmlDocument::SaveToFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileStream::Mode::Create);
    SaveToStream(stream);
}

std::string TXmlDocument::BinaryXml() {
    // Options 0 write names and character data as 8-bit text.
    TStrXmlWriter writer(0);
    writeBinaryDocument(writer, *this);
    // The writer has already been flushed by writeBinaryDocument, so result() holds every byte.
    return std::move(writer.result());
}

void TXmlDocument::LoadBinaryXml(std::string_view text) {
    clearForLoad();
    // Replaced first, as from a stream: a load that fails on the options
    // word leaves the new table too.
    m_nameTable = new TXmlNameTable(DefaultNameTableSize);
    TStrXmlReader reader(text);
    readBinaryDocument(reader, *this);
}

void TXmlDocument::SaveBinaryToStream(TStream& stream, std::int32_t options) {
    // Bit 0 of options selects UTF-16 strings.
    TStmXmlWriter writer(stream, options);
    writeBinaryDocument(writer, *this);
}

void TXmlDocument::SaveBinaryToFile(const std::string& fileName, std::int32_t options) {
    TFileStream stream(fileName, TFileStream::Mode::Create);
    SaveBinaryToStream(stream, options);
}

Ref<IXmlNameTable> CreateNameTable(std::int32_t hashSize) {
    return new TXmlNameTable(hashSize);
}

Ref<IXmlDocument> CreateXmlDocument(std::string_view rootName, std::string_view version,
                                    std::string_view encoding, IXmlNameTable* nameTable) {
    // Without a table, the shared defaultNameTable is used; otherwise GetObject must return a
    // TXmlNameTable.
    TXmlNameTable& table = nameTable != nullptr
                               ? *static_cast<TXmlNameTable*>(nameTable->GetObject())
                               : defaultNameTable();
    Ref<TXmlDocument> document(new TXmlDocument(table));
    // An empty rootName leaves the document with no declaration and no root.
    if (!rootName.empty())
        document->NewDocument(version, encoding, rootName);
    return document;
}

} // namespace kestrel::xml
