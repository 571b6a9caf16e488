#pragma once

// The classes behind IXmlNode and its kin. TXmlNode holds what every node
// has; TXmlNodeImpl<I> implements the interface I over it, and each kind of
// node adds its own fields and the operations that differ by kind.

#include "XmlNameTable.h"
#include "XmlNodeList.h"
#include "XmlWriter.h"

#include <cstdint>
#include <string>

namespace kestrel::xml {

class TXmlDocument;

struct TXmlAttrData {
    std::int32_t NameId;
    Variant Value;
};

// A node's attributes in one allocation: the capacity, then the entries, of
// which the first m_attrCount of the node are in use.
struct alignas(TXmlAttrData) TXmlAttrBlock {
    std::int32_t Capacity;
    TXmlAttrData* items() { return reinterpret_cast<TXmlAttrData*>(this + 1); }
};
static_assert(sizeof(TXmlAttrBlock) % alignof(TXmlAttrData) == 0, "entries follow aligned");

// What an element's value stands for: a value of its own, or the one text or
// CDATA child that the reader found as its whole content.
enum class ValueStandsFor : std::uint8_t { Value, TextChild, CDataChild };

// Laid out to keep an element at 72 bytes: a document holds mostly elements.
class TXmlNode : public TXmlBase {
public:
    TXmlNode(std::int32_t nodeType, std::int32_t nameId, TXmlNameTable& nameTable);
    ~TXmlNode();
    TXmlNode(const TXmlNode&) = delete;
    TXmlNode& operator=(const TXmlNode&) = delete;

    // The node's own interface, whatever its kind.
    IXmlNode& intf();
    void AddRef() noexcept { ++m_refCount; }
    void Release() noexcept { intf().Release(); }

    TXmlAttrData* attrs() const { return m_attrBlock != nullptr ? m_attrBlock->items() : nullptr; }
    std::int32_t attrCapacity() const { return m_attrBlock != nullptr ? m_attrBlock->Capacity : 0; }
    TXmlAttrData* findAttr(std::int32_t nameId) const;
    void setAttr(std::int32_t nameId, const Variant& value);
    void removeAttr(std::int32_t nameId);
    void removeAllAttrs();
    // Room for exactly `capacity` attributes, those in use kept.
    void reserveAttrs(std::int32_t capacity);
    // Gives the node these attributes, whose names differ; a node without
    // attributes takes them over in exactly the room they need.
    void assignAttrs(TXmlAttrData* items, std::int32_t count);

    // The child list as it stands, null before it is first made.
    TXmlNodeList* existingChildren() const { return m_childList.get(); }
    // The child list, made if needed (an element's value becomes its child first).
    TXmlNodeList& children();
    bool hasChildren() const { return m_childList && m_childList->count() > 0; }

    TXmlDocument* ownerDocument();
    bool keepsWhiteSpace();
    static void freeAttrBlock(TXmlAttrBlock* block) noexcept;

    std::int32_t m_nameId; // an element's name, an instruction's target
    std::int32_t m_attrCount = 0;
    std::uint8_t m_nodeType;
    ValueStandsFor m_valueStandsFor = ValueStandsFor::Value; // elements only
    TXmlNode* m_parent = nullptr;
    Ref<TXmlNameTable> m_nameTable;
    TXmlAttrBlock* m_attrBlock = nullptr;
    Ref<TXmlNodeList> m_childList;
};

// The texts of a node's element, text and CDATA children, joined by blanks.
std::string childTexts(TXmlNode& node);

// Every node given to the unit must be one of its own.
TXmlNode& nodeOf(IXmlNode* node);

template <class Interface> class TXmlNodeImpl : public Interface, public TXmlNode {
public:
    TXmlNodeImpl(std::int32_t nodeType, std::int32_t nameId, TXmlNameTable& nameTable)
        : TXmlNode(nodeType, nameId, nameTable) {}

    void AddRef() noexcept override { ++m_refCount; }
    void Release() noexcept override;
    TXmlBase* GetObject() noexcept override { return this; }

    Ref<IXmlNameTable> NameTable() override { return m_nameTable.get(); }
    std::string NodeName() override { return m_nameTable->name(this->NodeNameId()); }
    std::int32_t ValueType() override { return varString; }
    Variant Value() override { return Variant(this->Text()); }
    void SetValue(const Variant& value) override { this->SetText(value.toText()); }
    Ref<IXmlNode> ParentNode() override;
    Ref<IXmlDocument> OwnerDocument() override;
    Ref<IXmlNodeList> ChildNodes() override { return &children(); }
    std::string Xml() override { return xmlOf(*this); }

    void AppendChild(IXmlNode* node) override;
    void InsertBefore(IXmlNode* node, IXmlNode* before) override;
    void ReplaceChild(IXmlNode* node, IXmlNode* oldChild) override;
    std::int32_t RemoveChild(IXmlNode* node) override;
    Ref<IXmlElement> AppendElement(std::int32_t nameId) override;
    Ref<IXmlElement> AppendElement(std::string_view name) override;
    Ref<IXmlNode> AppendText(std::string_view text) override;
    Ref<IXmlNode> AppendCDataSection(std::string_view text) override;
    Ref<IXmlNode> AppendComment(std::string_view text) override;
    Ref<IXmlNode> AppendInstruction(std::int32_t targetId, std::string_view data) override;
    Ref<IXmlNode> AppendInstruction(std::string_view target, std::string_view data) override;
    std::string ChildText(std::string_view name, std::string_view defaultText) override;
    std::string ChildText(std::int32_t nameId, std::string_view defaultText) override;
    void SetChildText(std::string_view name, std::string_view text) override;
    void SetChildText(std::int32_t nameId, std::string_view text) override;
    void RemoveAllChildren() override;
    Ref<IXmlNodeList> SelectElements(std::string_view expression) override;
    Ref<IXmlNode> SelectElement(std::string_view expression) override;
    Ref<IXmlElement> FindElement(std::string_view childName, std::string_view attrName,
                                 const Variant& value) override;

    std::int32_t AttrCount() override { return m_attrCount; }
    std::int32_t AttrNameId(std::int32_t index) override { return attrs()[index].NameId; }
    std::string AttrName(std::int32_t index) override;
    void RemoveAttr(std::string_view name) override;
    void RemoveAttr(std::int32_t nameId) override { removeAttr(nameId); }
    void RemoveAllAttrs() override { removeAllAttrs(); }
    bool HasAttr(std::int32_t nameId) override { return findAttr(nameId) != nullptr; }
    bool HasAttr(std::string_view name) override;
    std::int32_t AttrType(std::int32_t nameId) override;
    std::int32_t AttrType(std::string_view name) override;
    Variant AttrVariant(std::int32_t nameId, const Variant& defaultValue) override;
    Variant AttrVariant(std::string_view name, const Variant& defaultValue) override;
    void SetAttrVariant(std::int32_t nameId, const Variant& value) override;
    void SetAttrVariant(std::string_view name, const Variant& value) override;
    std::string RequiredAttr(std::int32_t nameId) override;
    std::string RequiredAttr(std::string_view name) override;
    std::string AttrText(std::int32_t nameId, std::string_view defaultText) override;
    std::string AttrText(std::string_view name, std::string_view defaultText) override;
    void SetAttrText(std::int32_t nameId, std::string_view text) override;
    void SetAttrText(std::string_view name, std::string_view text) override;
    bool AttrBool(std::int32_t nameId, bool defaultValue) override;
    bool AttrBool(std::string_view name, bool defaultValue) override;
    void SetAttrBool(std::int32_t nameId, bool value) override;
    void SetAttrBool(std::string_view name, bool value) override;
    std::int32_t AttrInt(std::int32_t nameId, std::int32_t defaultValue) override;
    std::int32_t AttrInt(std::string_view name, std::int32_t defaultValue) override;
    void SetAttrInt(std::int32_t nameId, std::int32_t value) override;
    void SetAttrInt(std::string_view name, std::int32_t value) override;
    double AttrFloat(std::int32_t nameId, double defaultValue) override;
    double AttrFloat(std::string_view name, double defaultValue) override;
    void SetAttrFloat(std::int32_t nameId, double value) override;
    void SetAttrFloat(std::string_view name, double value) override;
    std::int32_t AttrHex(std::string_view name, std::int32_t defaultValue) override;
    std::int32_t AttrHex(std::int32_t nameId, std::int32_t defaultValue) override;
    void SetAttrHex(std::string_view name, std::int32_t value, std::int32_t digits) override;
    void SetAttrHex(std::int32_t nameId, std::int32_t value, std::int32_t digits) override;
    std::int32_t AttrChoice(std::string_view name, const std::vector<std::string>& choices,
                            std::int32_t defaultIndex) override;
    std::int32_t AttrChoice(std::int32_t nameId, const std::vector<std::string>& choices,
                            std::int32_t defaultIndex) override;
    std::int32_t RequiredChoice(std::string_view name,
                                const std::vector<std::string>& choices) override;
    std::int32_t RequiredChoice(std::int32_t nameId,
                                const std::vector<std::string>& choices) override;
    Variant ValueAt(std::string_view path) override;
    void SetValueAt(std::string_view path, const Variant& value) override;

    Ref<IXmlElement> AsElement() override { return nullptr; }
    Ref<IXmlNode> AsText() override { return nullptr; }
    Ref<IXmlNode> AsCDataSection() override { return nullptr; }
    Ref<IXmlNode> AsComment() override { return nullptr; }
    Ref<IXmlNode> AsInstruction() override { return nullptr; }

protected:
    std::int32_t intern(std::string_view name) { return m_nameTable->NameToId(name); }
    void insertChild(std::int32_t index, TXmlNode& node) { children().insert(index, node); }
};

class TXmlElement final : public TXmlNodeImpl<IXmlElement> {
public:
    TXmlElement(std::int32_t nameId, TXmlNameTable& nameTable)
        : TXmlNodeImpl(NODE_ELEMENT, nameId, nameTable) {}

    std::int32_t NodeNameId() override { return m_nameId; }
    std::int32_t NodeType() override { return NODE_ELEMENT; }
    std::string Text() override;
    void SetText(std::string_view text) override { SetValue(Variant(text)); }
    std::int32_t ValueType() override;
    Variant Value() override;
    void SetValue(const Variant& value) override;
    Ref<IXmlElement> AsElement() override { return this; }
    void RemoveAllChildren() override;
    void SetTextAsCData(std::string_view text) override;
    void SetTextAsBase64(const void* data, std::int32_t size, std::int32_t lineLength) override;
    std::string TextAsBytes() override;

    // The reader gives an element whose whole content is one text run or one
    // CDATA section that content as its value, standing for the child it
    // would have been; the child is made when the child list is asked for.
    void setChildValue(Variant value, ValueStandsFor child);
    // Turns a value into the child it becomes when the child list is made.
    void materialiseValue();
    const Variant& value() const { return m_value; }

private:
    void removeTextChildren();

    Variant m_value;
};

class TXmlText final : public TXmlNodeImpl<IXmlNode> {
public:
    TXmlText(Variant value, TXmlNameTable& nameTable)
        : TXmlNodeImpl(NODE_TEXT, TXmlNameTable::TextId, nameTable), m_value(std::move(value)) {}

    std::int32_t NodeNameId() override { return m_nameId; }
    std::int32_t NodeType() override { return NODE_TEXT; }
    std::string Text() override { return ValueToXmlText(m_value); }
    const Variant& value() const { return m_value; }
    void SetText(std::string_view text) override { m_value = Variant(text); }
    std::int32_t ValueType() override { return m_value.kind(); }
    Variant Value() override { return m_value; }
    void SetValue(const Variant& value) override { m_value = value; }
    Ref<IXmlNode> AsText() override { return this; }

private:
    Variant m_value;
};

class TXmlCharacterData : public TXmlNodeImpl<IXmlNode> {
public:
    TXmlCharacterData(std::int32_t nodeType, std::int32_t nameId, std::string_view data,
                      TXmlNameTable& nameTable)
        : TXmlNodeImpl(nodeType, nameId, nameTable), m_data(data) {}

    // The data without surrounding blanks, unless the document keeps white space.
    std::string Text() override;
    void SetText(std::string_view text) override { m_data = text; }
    const std::string& data() const { return m_data; }

private:
    std::string m_data;
};

class TXmlCDATASection final : public TXmlCharacterData {
public:
    TXmlCDATASection(std::string_view data, TXmlNameTable& nameTable)
        : TXmlCharacterData(NODE_CDATA_SECTION, TXmlNameTable::CDataId, data, nameTable) {}

    std::int32_t NodeNameId() override { return m_nameId; }
    std::int32_t NodeType() override { return NODE_CDATA_SECTION; }
    Ref<IXmlNode> AsCDataSection() override { return this; }
};

class TXmlComment final : public TXmlCharacterData {
public:
    TXmlComment(std::string_view data, TXmlNameTable& nameTable)
        : TXmlCharacterData(NODE_COMMENT, TXmlNameTable::CommentId, data, nameTable) {}

    std::int32_t NodeNameId() override { return m_nameId; }
    std::int32_t NodeType() override { return NODE_COMMENT; }
    Ref<IXmlNode> AsComment() override { return this; }
};

class TXmlProcessingInstruction final : public TXmlNodeImpl<IXmlNode> {
public:
    TXmlProcessingInstruction(std::int32_t targetId, std::string_view data,
                              TXmlNameTable& nameTable)
        : TXmlNodeImpl(NODE_PROCESSING_INSTRUCTION, targetId, nameTable), m_data(data) {}

    std::int32_t NodeNameId() override { return m_nameId; }
    std::int32_t NodeType() override { return NODE_PROCESSING_INSTRUCTION; }
    std::string Text() override { return m_data; }
    void SetText(std::string_view text) override { m_data = text; }
    const std::string& data() const { return m_data; }
    Ref<IXmlNode> AsInstruction() override { return this; }

private:
    std::string m_data;
};

class TXmlDocument final : public TXmlNodeImpl<IXmlDocument> {
public:
    explicit TXmlDocument(TXmlNameTable& nameTable);

    // A document lives on the ordinary heap, outside the pool its nodes come
    // from: when a reload frees the old tree, the pool is then empty and
    // hands its chunks back, and the new tree is laid out afresh in order
    // rather than threaded through the old tree's holes.
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* block) noexcept { ::operator delete(block); }

    std::int32_t NodeNameId() override { return m_nameId; }
    std::int32_t NodeType() override { return NODE_DOCUMENT; }
    std::string Text() override;
    void SetText(std::string_view text) override;

    Ref<IXmlElement> DocumentElement() override;
    std::string BinaryXml() override;
    bool KeepWhiteSpace() override { return m_keepWhiteSpace; }
    void SetKeepWhiteSpace(bool keep) override { m_keepWhiteSpace = keep; }
    Ref<IXmlElement> NewDocument(std::string_view version, std::string_view encoding,
                                 std::int32_t rootNameId) override;
    Ref<IXmlElement> NewDocument(std::string_view version, std::string_view encoding,
                                 std::string_view rootName) override;
    Ref<IXmlElement> CreateElement(std::int32_t nameId) override;
    Ref<IXmlElement> CreateElement(std::string_view name) override;
    Ref<IXmlNode> CreateText(std::string_view text) override;
    Ref<IXmlNode> CreateCDataSection(std::string_view text) override;
    Ref<IXmlNode> CreateComment(std::string_view text) override;
    Ref<IXmlNode> CreateInstruction(std::string_view target, std::string_view data) override;
    Ref<IXmlNode> CreateInstruction(std::int32_t targetId, std::string_view data) override;
    void LoadXml(std::string_view text) override;
    void LoadBinaryXml(std::string_view text) override;
    void LoadFromStream(TStream& stream) override;
    void LoadFromFile(const std::string& fileName) override;
    void LoadFromResource(std::string_view type, std::string_view name) override;
    void SaveToStream(TStream& stream) override;
    void SaveToFile(const std::string& fileName) override;
    void SaveBinaryToStream(TStream& stream, std::int32_t options) override;
    void SaveBinaryToFile(const std::string& fileName, std::int32_t options) override;

private:
    void clearForLoad();

    bool m_keepWhiteSpace;
};

// What a node without a document reads as its document's KeepWhiteSpace.
inline constexpr bool DefaultKeepWhiteSpace = false;

} // namespace kestrel::xml
