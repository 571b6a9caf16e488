#pragma once

// The XML unit: an in-memory XML tree reached through counted interfaces.
// Names are interned in a name table and compared as ids; strings are 8-bit,
// in the program's code page, and are never converted. Every error is raised
// as xml::Exception with its message.

#include "xml/Ref.h"
#include "xml/Stream.h"
#include "xml/Variant.h"
#include "xml/XmlException.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::xml {

class TXmlBase;
class IXmlNode;
class IXmlElement;
class IXmlDocument;

// Node types.
inline constexpr std::int32_t NODE_ELEMENT = 1;
inline constexpr std::int32_t NODE_TEXT = 3;
inline constexpr std::int32_t NODE_CDATA_SECTION = 4;
inline constexpr std::int32_t NODE_PROCESSING_INSTRUCTION = 7;
inline constexpr std::int32_t NODE_COMMENT = 8;
inline constexpr std::int32_t NODE_DOCUMENT = 9;

// The count every interface carries; GetObject gives the object behind it.
class IXmlBase {
public:
    virtual void AddRef() noexcept = 0;
    virtual void Release() noexcept = 0;
    virtual TXmlBase* GetObject() noexcept = 0;

protected:
    virtual ~IXmlBase() = default;
};

class IXmlNameTable : public IXmlBase {
public:
    // The id of a name, interned on first use; -1 for "".
    virtual std::int32_t NameToId(std::string_view name) = 0;
    // The name of an id; "" for a negative id.
    virtual std::string IdToName(std::int32_t id) = 0;
};

class IXmlNodeList : public IXmlBase {
public:
    virtual std::int32_t Count() = 0;
    // The item at a 0-based index, which the caller keeps below Count.
    virtual Ref<IXmlNode> Item(std::int32_t index) = 0;
    // The items' XML, one after another.
    virtual std::string Xml() = 0;
};

class IXmlNode : public IXmlBase {
public:
    virtual Ref<IXmlNameTable> NameTable() = 0;
    virtual std::string NodeName() = 0;
    virtual std::int32_t NodeNameId() = 0;
    virtual std::int32_t NodeType() = 0;
    virtual std::string Text() = 0;
    virtual void SetText(std::string_view text) = 0;
    virtual std::int32_t ValueType() = 0;
    virtual Variant Value() = 0;
    virtual void SetValue(const Variant& value) = 0;
    virtual std::string Xml() = 0;
    virtual Ref<IXmlNode> ParentNode() = 0;
    // The nearest document among the node and its ancestors.
    virtual Ref<IXmlDocument> OwnerDocument() = 0;
    // The child list, made on first use.
    virtual Ref<IXmlNodeList> ChildNodes() = 0;

    virtual void AppendChild(IXmlNode* node) = 0;
    // Inserts before `before`, or at the end when it is null or not a child.
    virtual void InsertBefore(IXmlNode* node, IXmlNode* before) = 0;
    virtual void ReplaceChild(IXmlNode* node, IXmlNode* oldChild) = 0;
    // The child's former index, or -1 when it was not a child.
    virtual std::int32_t RemoveChild(IXmlNode* node) = 0;
    virtual Ref<IXmlElement> AppendElement(std::int32_t nameId) = 0;
    virtual Ref<IXmlElement> AppendElement(std::string_view name) = 0;
    virtual Ref<IXmlNode> AppendText(std::string_view text) = 0;
    virtual Ref<IXmlNode> AppendCDataSection(std::string_view text) = 0;
    virtual Ref<IXmlNode> AppendComment(std::string_view text) = 0;
    virtual Ref<IXmlNode> AppendInstruction(std::int32_t targetId, std::string_view data) = 0;
    virtual Ref<IXmlNode> AppendInstruction(std::string_view target, std::string_view data) = 0;
    // The text of the first child named so, else the default.
    virtual std::string ChildText(std::string_view name, std::string_view defaultText) = 0;
    virtual std::string ChildText(std::int32_t nameId, std::string_view defaultText) = 0;
    // Sets the text of the first child named so, appending one when there is none.
    virtual void SetChildText(std::string_view name, std::string_view text) = 0;
    virtual void SetChildText(std::int32_t nameId, std::string_view text) = 0;
    virtual void RemoveAllChildren() = 0;
    // A new list, owned by no node, of the child elements with that name.
    virtual Ref<IXmlNodeList> SelectElements(std::string_view expression) = 0;
    // The first child element with that name, else null.
    virtual Ref<IXmlNode> SelectElement(std::string_view expression) = 0;
    // The first child element named childName whose attribute attrName loosely equals value.
    virtual Ref<IXmlElement> FindElement(std::string_view childName, std::string_view attrName,
                                         const Variant& value) = 0;

    virtual std::int32_t AttrCount() = 0;
    virtual std::int32_t AttrNameId(std::int32_t index) = 0;
    virtual std::string AttrName(std::int32_t index) = 0;
    virtual void RemoveAttr(std::string_view name) = 0;
    virtual void RemoveAttr(std::int32_t nameId) = 0;
    virtual void RemoveAllAttrs() = 0;
    virtual bool HasAttr(std::int32_t nameId) = 0;
    virtual bool HasAttr(std::string_view name) = 0;
    // The attribute's value kind, varString when it is absent.
    virtual std::int32_t AttrType(std::int32_t nameId) = 0;
    virtual std::int32_t AttrType(std::string_view name) = 0;
    virtual Variant AttrVariant(std::int32_t nameId, const Variant& defaultValue) = 0;
    virtual Variant AttrVariant(std::string_view name, const Variant& defaultValue) = 0;
    virtual void SetAttrVariant(std::int32_t nameId, const Variant& value) = 0;
    virtual void SetAttrVariant(std::string_view name, const Variant& value) = 0;
    // The value as text; raises when the attribute is absent.
    virtual std::string RequiredAttr(std::int32_t nameId) = 0;
    virtual std::string RequiredAttr(std::string_view name) = 0;
    virtual std::string AttrText(std::int32_t nameId, std::string_view defaultText) = 0;
    virtual std::string AttrText(std::string_view name, std::string_view defaultText) = 0;
    virtual void SetAttrText(std::int32_t nameId, std::string_view text) = 0;
    virtual void SetAttrText(std::string_view name, std::string_view text) = 0;
    virtual bool AttrBool(std::int32_t nameId, bool defaultValue) = 0;
    virtual bool AttrBool(std::string_view name, bool defaultValue) = 0;
    virtual void SetAttrBool(std::int32_t nameId, bool value) = 0;
    virtual void SetAttrBool(std::string_view name, bool value) = 0;
    virtual std::int32_t AttrInt(std::int32_t nameId, std::int32_t defaultValue) = 0;
    virtual std::int32_t AttrInt(std::string_view name, std::int32_t defaultValue) = 0;
    virtual void SetAttrInt(std::int32_t nameId, std::int32_t value) = 0;
    virtual void SetAttrInt(std::string_view name, std::int32_t value) = 0;
    virtual double AttrFloat(std::int32_t nameId, double defaultValue) = 0;
    virtual double AttrFloat(std::string_view name, double defaultValue) = 0;
    virtual void SetAttrFloat(std::int32_t nameId, double value) = 0;
    virtual void SetAttrFloat(std::string_view name, double value) = 0;
    // A string value read as hexadecimal digits.
    virtual std::int32_t AttrHex(std::string_view name, std::int32_t defaultValue) = 0;
    virtual std::int32_t AttrHex(std::int32_t nameId, std::int32_t defaultValue) = 0;
    // Stores upper-case hexadecimal digits, at least `digits` of them.
    virtual void SetAttrHex(std::string_view name, std::int32_t value, std::int32_t digits) = 0;
    virtual void SetAttrHex(std::int32_t nameId, std::int32_t value, std::int32_t digits) = 0;
    // The index of the choice the value equals, letter case aside.
    virtual std::int32_t AttrChoice(std::string_view name, const std::vector<std::string>& choices,
                                    std::int32_t defaultIndex) = 0;
    virtual std::int32_t AttrChoice(std::int32_t nameId, const std::vector<std::string>& choices,
                                    std::int32_t defaultIndex) = 0;
    virtual std::int32_t RequiredChoice(std::string_view name,
                                        const std::vector<std::string>& choices) = 0;
    virtual std::int32_t RequiredChoice(std::int32_t nameId,
                                        const std::vector<std::string>& choices) = 0;
    // "" is the node, "@name" an attribute, anything else a child element.
    virtual Variant ValueAt(std::string_view path) = 0;
    virtual void SetValueAt(std::string_view path, const Variant& value) = 0;

    virtual Ref<IXmlElement> AsElement() = 0;
    virtual Ref<IXmlNode> AsText() = 0;
    virtual Ref<IXmlNode> AsCDataSection() = 0;
    virtual Ref<IXmlNode> AsComment() = 0;
    virtual Ref<IXmlNode> AsInstruction() = 0;
};

class IXmlElement : public IXmlNode {
public:
    // Replaces the text and CDATA children with CDATA sections holding the text.
    virtual void SetTextAsCData(std::string_view text) = 0;
    // Replaces the text and CDATA children with the bytes in Base64.
    virtual void SetTextAsBase64(const void* data, std::int32_t size, std::int32_t lineLength) = 0;
    // The text decoded from Base64.
    virtual std::string TextAsBytes() = 0;
};

class IXmlDocument : public IXmlNode {
public:
    virtual Ref<IXmlElement> DocumentElement() = 0;
    virtual std::string BinaryXml() = 0;
    virtual bool KeepWhiteSpace() = 0;
    virtual void SetKeepWhiteSpace(bool keep) = 0;
    virtual Ref<IXmlElement> NewDocument(std::string_view version, std::string_view encoding,
                                         std::int32_t rootNameId) = 0;
    virtual Ref<IXmlElement> NewDocument(std::string_view version, std::string_view encoding,
                                         std::string_view rootName) = 0;
    virtual Ref<IXmlElement> CreateElement(std::int32_t nameId) = 0;
    virtual Ref<IXmlElement> CreateElement(std::string_view name) = 0;
    virtual Ref<IXmlNode> CreateText(std::string_view text) = 0;
    virtual Ref<IXmlNode> CreateCDataSection(std::string_view text) = 0;
    virtual Ref<IXmlNode> CreateComment(std::string_view text) = 0;
    virtual Ref<IXmlNode> CreateInstruction(std::string_view target, std::string_view data) = 0;
    virtual Ref<IXmlNode> CreateInstruction(std::int32_t targetId, std::string_view data) = 0;
    virtual void LoadXml(std::string_view text) = 0;
    virtual void LoadBinaryXml(std::string_view text) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void LoadFromFile(const std::string& fileName) = 0;
    virtual void LoadFromResource(std::string_view type, std::string_view name) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    virtual void SaveToFile(const std::string& fileName) = 0;
    virtual void SaveBinaryToStream(TStream& stream, std::int32_t options) = 0;
    virtual void SaveBinaryToFile(const std::string& fileName, std::int32_t options) = 0;
};

// The buckets of the unit's default name table and of the table a binary
// load starts with.
inline constexpr std::int32_t DefaultNameTableSize = 4096;

// A new name table with that many buckets.
Ref<IXmlNameTable> CreateNameTable(std::int32_t hashSize);

// A new empty document on the given name table, or on the unit's default table
// when it is null; with a root name, NewDocument(version, encoding, rootName) is applied.
Ref<IXmlDocument> CreateXmlDocument(std::string_view rootName, std::string_view version,
                                    std::string_view encoding, IXmlNameTable* nameTable);

// Whether the text is binary XML: the marker "< binary-xml >" and more after it.
bool IsBinaryXml(std::string_view text);

// Makes bytes findable by LoadFromResource under that type and name, as a
// resource built into the program would be.
void RegisterXmlResource(std::string type, std::string name, std::string data);

// How deep elements may nest in a document that is read.
inline constexpr int MaxXmlNestingDepth = 1000;

} // namespace kestrel::xml
