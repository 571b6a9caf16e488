/*
 * Implements what nodes share: the interface a node shows by its type, a small block of attributes
 * kept by name id, the child list made on demand, and the members every node interface gets
 * through TXmlNodeImpl. Names given as text are interned in the node's name table, and all lookups
 * work on ids. An element's pending value becomes a real child whenever children() runs, while
 * lookups that read existingChildren() see only children already made. Errors are thrown as
 * Exception with texts from XmlMessages.h, and names and choices are converted from windows-1251
 * to UTF-8 before they go into a message.
 */
#include "XmlNodes.h"

#include "AnsiChars.h"
#include "XmlMessages.h"

#include "platform/Codepage.h"

#include <algorithm>
#include <cstdio>

namespace kestrel::xml {

TXmlNode::TXmlNode(std::int32_t nodeType, std::int32_t nameId, TXmlNameTable& nameTable)
    : m_nameId(nameId), m_nodeType(static_cast<std::uint8_t>(nodeType)), m_nameTable(&nameTable) {}

TXmlNode::~TXmlNode() {
    // A list that someone else still holds outlives this node, and its
    // children must not point back at it; a list going with the node needs nothing.
    if (m_childList && m_childList->m_refCount > 1)
        m_childList->detachOwner();
    // Attributes are destroyed before their block goes back to the small-object pool.
    removeAllAttrs();
    freeAttrBlock(m_attrBlock);
}

// Any node type not listed, the document included, is treated as the document.
IXmlNode& TXmlNode::intf() {
    switch (m_nodeType) {
    case NODE_ELEMENT:
        return *static_cast<TXmlElement*>(this);
    case NODE_TEXT:
        return *static_cast<TXmlText*>(this);
    case NODE_CDATA_SECTION:
        return *static_cast<TXmlCDATASection*>(this);
    case NODE_COMMENT:
        return *static_cast<TXmlComment*>(this);
    case NODE_PROCESSING_INSTRUCTION:
        return *static_cast<TXmlProcessingInstruction*>(this);
    default:
        return *static_cast<TXmlDocument*>(this);
    }
}

// Throws InvalidTypecast for a null interface or one whose GetObject gives null; any other object
// is taken to be a node.
TXmlNode& nodeOf(IXmlNode* node) {
    TXmlBase* object = node != nullptr ? node->GetObject() : nullptr;
    if (object == nullptr)
        throw Exception(InvalidTypecast);
    return *static_cast<TXmlNode*>(object);
}

// Linear scan that gives the slot itself, so a caller can change the value in place, or null when
// the name is absent.
TXmlAttrData* TXmlNode::findAttr(std::int32_t nameId) const {
    TXmlAttrData* items = attrs();
    for (std::int32_t i = 0; i < m_attrCount; ++i)
        if (items[i].NameId == nameId)
            return &items[i];
    return nullptr;
}

namespace {

// A block header followed by room for capacity attributes; for example, capacity 4 takes the
// header plus four TXmlAttrData.
std::size_t attrBlockSize(std::int32_t capacity) {
    return sizeof(TXmlAttrBlock) + static_cast<std::size_t>(capacity) * sizeof(TXmlAttrData);
}

} // namespace

void TXmlNode::freeAttrBlock(TXmlAttrBlock* block) noexcept {
    if (block != nullptr)
        freeSmall(block, attrBlockSize(block->Capacity));
}

// Moves each attribute into the fresh block and destroys the old copy before freeing the old
// block. The capacity must be at least m_attrCount, since that many items are moved.
void TXmlNode::reserveAttrs(std::int32_t capacity) {
    auto* block = static_cast<TXmlAttrBlock*>(allocateSmall(attrBlockSize(capacity)));
    block->Capacity = capacity;
    TXmlAttrData* old = attrs();
    for (std::int32_t i = 0; i < m_attrCount; ++i) {
        new (&block->items()[i]) TXmlAttrData(std::move(old[i]));
        old[i].~TXmlAttrData();
    }
    freeAttrBlock(m_attrBlock);
    m_attrBlock = block;
}

// On a node that already has attributes, each item goes through setAttr, so a name already present
// takes the new value. An empty node takes the items moved in as a whole, with no check for
// repeated names among them. The caller's items are left moved-from.
void TXmlNode::assignAttrs(TXmlAttrData* items, std::int32_t count) {
    if (m_attrCount != 0) {
        for (std::int32_t i = 0; i < count; ++i)
            setAttr(items[i].NameId, items[i].Value);
        return;
    }
    if (count > attrCapacity())
        reserveAttrs(count);
    for (std::int32_t i = 0; i < count; ++i)
        new (&attrs()[i]) TXmlAttrData(std::move(items[i]));
    m_attrCount = count;
}

// A name set again keeps its place. A new name goes last, growing the block when it is full, so
// attribute indexes follow the order of first setting.
void TXmlNode::setAttr(std::int32_t nameId, const Variant& value) {
    if (TXmlAttrData* existing = findAttr(nameId)) {
        existing->Value = value;
        return;
    }
    if (m_attrCount == attrCapacity())
        reserveAttrs(grownCapacity(attrCapacity()));
    new (&attrs()[m_attrCount]) TXmlAttrData{nameId, value};
    ++m_attrCount;
}

// Later attributes shift down one place by assignment and the last slot is destroyed, so the order
// of the rest stays.
void TXmlNode::removeAttr(std::int32_t nameId) {
    TXmlAttrData* found = findAttr(nameId);
    if (found == nullptr)
        return;
    TXmlAttrData* last = attrs() + m_attrCount - 1;
    for (; found < last; ++found)
        *found = *(found + 1);
    last->~TXmlAttrData();
    --m_attrCount;
}

void TXmlNode::removeAllAttrs() {
    TXmlAttrData* items = attrs();
    for (std::int32_t i = 0; i < m_attrCount; ++i)
        items[i].~TXmlAttrData();
    m_attrCount = 0;
}

// An element's non-empty pending value becomes a node at the end of the list first. The list is
// made on first need, so after this call the node always has one.
TXmlNodeList& TXmlNode::children() {
    if (m_nodeType == NODE_ELEMENT && !static_cast<TXmlElement*>(this)->value().isEmpty())
        static_cast<TXmlElement*>(this)->materialiseValue();
    if (!m_childList)
        m_childList = new TXmlNodeList(this);
    return *m_childList;
}

// Walks up from the node itself, so a document finds itself; a node in no document gives null.
TXmlDocument* TXmlNode::ownerDocument() {
    for (TXmlNode* node = this; node != nullptr; node = node->m_parent)
        if (node->m_nodeType == NODE_DOCUMENT)
            return static_cast<TXmlDocument*>(node);
    return nullptr;
}

bool TXmlNode::keepsWhiteSpace() {
    TXmlDocument* document = ownerDocument();
    return document != nullptr ? document->KeepWhiteSpace() : DefaultKeepWhiteSpace;
}

namespace {

[[noreturn]] void unsupportedExpression() {
    throw Exception(UnsupportedExpression);
}

// A selection names one child element: no paths, attributes or predicates.
std::string_view plainName(std::string_view expression) {
    // An empty expression, a first character outside NameStart or any later character outside
    // NameChar throws UnsupportedExpression.
    if (expression.empty())
        unsupportedExpression();
    if (!ansi::is(expression.front(), ansi::NameStart))
        unsupportedExpression();
    for (char c : expression.substr(1))
        if (!ansi::is(c, ansi::NameChar))
            unsupportedExpression();
    return expression;
}

// Skips every child that is not an element.
TXmlNode* firstChildElement(TXmlNode& parent, std::int32_t nameId) {
    TXmlNodeList* list = parent.existingChildren();
    for (std::int32_t i = 0; list != nullptr && i < list->count(); ++i) {
        TXmlNode& child = list->at(i);
        if (child.m_nodeType == NODE_ELEMENT && child.intf().NodeNameId() == nameId)
            return &child;
    }
    return nullptr;
}

// Matches any node type by name id, not only elements.
TXmlNode* firstChildNamed(TXmlNode& parent, std::int32_t nameId) {
    TXmlNodeList* list = parent.existingChildren();
    for (std::int32_t i = 0; list != nullptr && i < list->count(); ++i)
        if (list->at(i).intf().NodeNameId() == nameId)
            return &list->at(i);
    return nullptr;
}

// Names and choices are windows-1251 data; the messages are UTF-8.
std::string choiceError(std::string_view attrName, const std::string& elementName,
                        const std::vector<std::string>& choices) {
    std::vector<std::string> allowed;
    allowed.reserve(choices.size());
    for (const std::string& choice : choices)
        allowed.push_back(platform::ansiToUtf8(choice));
    return invalidChoiceMessage(platform::ansiToUtf8(attrName), platform::ansiToUtf8(elementName),
                                allowed);
}

} // namespace

// The node deletes itself when its last reference goes.
template <class I> void TXmlNodeImpl<I>::Release() noexcept {
    if (--m_refCount == 0)
        delete this;
}

template <class I> Ref<IXmlNode> TXmlNodeImpl<I>::ParentNode() {
    return m_parent != nullptr ? &m_parent->intf() : nullptr;
}

template <class I> Ref<IXmlDocument> TXmlNodeImpl<I>::OwnerDocument() {
    return ownerDocument();
}

// Index -1 puts the node at the end of the list.
template <class I> void TXmlNodeImpl<I>::AppendChild(IXmlNode* node) {
    insertChild(-1, nodeOf(node));
}

// children() runs before the insert, so a pending value is already a node before the new one is
// placed. A null before gives -1, the end of the list.
template <class I> void TXmlNodeImpl<I>::InsertBefore(IXmlNode* node, IXmlNode* before) {
    TXmlNode& inserted = nodeOf(node);
    TXmlNodeList& list = children();
    std::int32_t index = before != nullptr ? list.indexOf(nodeOf(before)) : -1;
    list.insert(index, inserted);
}

// Replacing a node with itself, or naming an oldChild that is not in the list, leaves the list as
// it is.
template <class I> void TXmlNodeImpl<I>::ReplaceChild(IXmlNode* node, IXmlNode* oldChild) {
    TXmlNode& replacement = nodeOf(node);
    TXmlNode& old = nodeOf(oldChild);
    if (&replacement == &old)
        return;
    TXmlNodeList& list = children();
    std::int32_t index = list.indexOf(old);
    if (index >= 0)
        list.replace(index, replacement);
}

template <class I> std::int32_t TXmlNodeImpl<I>::RemoveChild(IXmlNode* node) {
    return children().remove(nodeOf(node));
}

// The Ref keeps the new node alive while it is inserted and after it is returned.
template <class I> Ref<IXmlElement> TXmlNodeImpl<I>::AppendElement(std::int32_t nameId) {
    Ref<TXmlElement> element(new TXmlElement(nameId, *m_nameTable));
    insertChild(-1, *element);
    return element;
}

template <class I> Ref<IXmlElement> TXmlNodeImpl<I>::AppendElement(std::string_view name) {
    return AppendElement(intern(name));
}

template <class I> Ref<IXmlNode> TXmlNodeImpl<I>::AppendText(std::string_view text) {
    Ref<TXmlText> node(new TXmlText(Variant(text), *m_nameTable));
    insertChild(-1, *node);
    return node;
}

template <class I> Ref<IXmlNode> TXmlNodeImpl<I>::AppendCDataSection(std::string_view text) {
    Ref<TXmlCDATASection> node(new TXmlCDATASection(text, *m_nameTable));
    insertChild(-1, *node);
    return node;
}

template <class I> Ref<IXmlNode> TXmlNodeImpl<I>::AppendComment(std::string_view text) {
    Ref<TXmlComment> node(new TXmlComment(text, *m_nameTable));
    insertChild(-1, *node);
    return node;
}

template <class I>
Ref<IXmlNode> TXmlNodeImpl<I>::AppendInstruction(std::int32_t targetId, std::string_view data) {
    Ref<TXmlProcessingInstruction> node(
        new TXmlProcessingInstruction(targetId, data, *m_nameTable));
    insertChild(-1, *node);
    return node;
}

template <class I>
Ref<IXmlNode> TXmlNodeImpl<I>::AppendInstruction(std::string_view target, std::string_view data) {
    return AppendInstruction(intern(target), data);
}

template <class I>
std::string TXmlNodeImpl<I>::ChildText(std::string_view name, std::string_view defaultText) {
    return ChildText(intern(name), defaultText);
}

template <class I>
std::string TXmlNodeImpl<I>::ChildText(std::int32_t nameId, std::string_view defaultText) {
    // Turns any pending value into a real child before the search, which reads only existing
    // children. The first child of that name, of any type, gives its Text().
    children();
    TXmlNode* child = firstChildNamed(*this, nameId);
    return child != nullptr ? child->intf().Text() : std::string(defaultText);
}

template <class I>
void TXmlNodeImpl<I>::SetChildText(std::string_view name, std::string_view text) {
    SetChildText(intern(name), text);
}

// The first child of that name, of any type, gets the text. If there is none, a new element of
// that name is appended and given it.
template <class I> void TXmlNodeImpl<I>::SetChildText(std::int32_t nameId, std::string_view text) {
    children();
    if (TXmlNode* child = firstChildNamed(*this, nameId))
        child->intf().SetText(text);
    else
        AppendElement(nameId)->SetText(text);
}

// Clears only the child list.
template <class I> void TXmlNodeImpl<I>::RemoveAllChildren() {
    if (m_childList)
        m_childList->clear();
}

template <class I> Ref<IXmlNodeList> TXmlNodeImpl<I>::SelectElements(std::string_view expression) {
    std::int32_t nameId = intern(plainName(expression));
    // Collects matches in document order into a list made with no owner node.
    Ref<TXmlNodeList> selection(new TXmlNodeList(nullptr));
    // An element's pending text child is no element, so the list need not be made.
    TXmlNodeList* list = existingChildren();
    for (std::int32_t i = 0; list != nullptr && i < list->count(); ++i) {
        TXmlNode& child = list->at(i);
        if (child.m_nodeType == NODE_ELEMENT && child.intf().NodeNameId() == nameId)
            selection->insert(-1, child);
    }
    return selection;
}

template <class I> Ref<IXmlNode> TXmlNodeImpl<I>::SelectElement(std::string_view expression) {
    // Checks the name as SelectElements does and gives the first element child of that name, or
    // null.
    std::int32_t nameId = intern(plainName(expression));
    TXmlNode* child = firstChildElement(*this, nameId);
    return child != nullptr ? &child->intf() : nullptr;
}

template <class I>
Ref<IXmlElement> TXmlNodeImpl<I>::FindElement(std::string_view childName, std::string_view attrName,
                                              const Variant& value) {
    // Gives the first element child of that name whose attribute loosely equals value. Children
    // without the attribute are passed over.
    std::int32_t childId = intern(childName);
    std::int32_t attrId = intern(attrName);
    TXmlNodeList* list = existingChildren();
    for (std::int32_t i = 0; list != nullptr && i < list->count(); ++i) {
        TXmlNode& child = list->at(i);
        if (child.m_nodeType != NODE_ELEMENT || child.intf().NodeNameId() != childId)
            continue;
        TXmlAttrData* attr = child.findAttr(attrId);
        if (attr == nullptr)
            continue;
        try {
            if (attr->Value.looselyEquals(value))
                return static_cast<TXmlElement*>(&child);
        } catch (const Exception&) {
            // A value that cannot be compared is not the one looked for.
        }
    }
    return nullptr;
}

template <class I> std::string TXmlNodeImpl<I>::AttrName(std::int32_t index) {
    // index counts from 0 in the order setAttr keeps, the order of first setting.
    return m_nameTable->name(attrs()[index].NameId);
}

template <class I> void TXmlNodeImpl<I>::RemoveAttr(std::string_view name) {
    removeAttr(intern(name));
}

template <class I> bool TXmlNodeImpl<I>::HasAttr(std::string_view name) {
    return HasAttr(intern(name));
}

// An absent attribute reports varString, the same as a text one.
template <class I> std::int32_t TXmlNodeImpl<I>::AttrType(std::int32_t nameId) {
    TXmlAttrData* attr = findAttr(nameId);
    return attr != nullptr ? attr->Value.kind() : varString;
}

template <class I> std::int32_t TXmlNodeImpl<I>::AttrType(std::string_view name) {
    return AttrType(intern(name));
}

template <class I>
Variant TXmlNodeImpl<I>::AttrVariant(std::int32_t nameId, const Variant& defaultValue) {
    TXmlAttrData* attr = findAttr(nameId);
    return attr != nullptr ? attr->Value : defaultValue;
}

template <class I>
Variant TXmlNodeImpl<I>::AttrVariant(std::string_view name, const Variant& defaultValue) {
    return AttrVariant(intern(name), defaultValue);
}

template <class I> void TXmlNodeImpl<I>::SetAttrVariant(std::int32_t nameId, const Variant& value) {
    setAttr(nameId, value);
}

template <class I>
void TXmlNodeImpl<I>::SetAttrVariant(std::string_view name, const Variant& value) {
    setAttr(intern(name), value);
}

// An absent attribute throws with its name converted to UTF-8; a present one gives its value as
// text.
template <class I> std::string TXmlNodeImpl<I>::RequiredAttr(std::int32_t nameId) {
    TXmlAttrData* attr = findAttr(nameId);
    if (attr == nullptr)
        throw Exception(attrNotSetMessage(platform::ansiToUtf8(m_nameTable->name(nameId))));
    return attr->Value.toText();
}

template <class I> std::string TXmlNodeImpl<I>::RequiredAttr(std::string_view name) {
    return RequiredAttr(intern(name));
}

template <class I>
std::string TXmlNodeImpl<I>::AttrText(std::int32_t nameId, std::string_view defaultText) {
    TXmlAttrData* attr = findAttr(nameId);
    return attr != nullptr ? attr->Value.toText() : std::string(defaultText);
}

template <class I>
std::string TXmlNodeImpl<I>::AttrText(std::string_view name, std::string_view defaultText) {
    return AttrText(intern(name), defaultText);
}

template <class I> void TXmlNodeImpl<I>::SetAttrText(std::int32_t nameId, std::string_view text) {
    setAttr(nameId, Variant(text));
}

template <class I> void TXmlNodeImpl<I>::SetAttrText(std::string_view name, std::string_view text) {
    setAttr(intern(name), Variant(text));
}

// The default is used only when the attribute is absent; a present value goes through toBool.
template <class I> bool TXmlNodeImpl<I>::AttrBool(std::int32_t nameId, bool defaultValue) {
    TXmlAttrData* attr = findAttr(nameId);
    return attr != nullptr ? attr->Value.toBool() : defaultValue;
}

template <class I> bool TXmlNodeImpl<I>::AttrBool(std::string_view name, bool defaultValue) {
    return AttrBool(intern(name), defaultValue);
}

template <class I> void TXmlNodeImpl<I>::SetAttrBool(std::int32_t nameId, bool value) {
    setAttr(nameId, Variant(value));
}

template <class I> void TXmlNodeImpl<I>::SetAttrBool(std::string_view name, bool value) {
    setAttr(intern(name), Variant(value));
}

template <class I>
std::int32_t TXmlNodeImpl<I>::AttrInt(std::int32_t nameId, std::int32_t defaultValue) {
    TXmlAttrData* attr = findAttr(nameId);
    return attr != nullptr ? attr->Value.toInt32() : defaultValue;
}

template <class I>
std::int32_t TXmlNodeImpl<I>::AttrInt(std::string_view name, std::int32_t defaultValue) {
    return AttrInt(intern(name), defaultValue);
}

template <class I> void TXmlNodeImpl<I>::SetAttrInt(std::int32_t nameId, std::int32_t value) {
    setAttr(nameId, Variant(value));
}

template <class I> void TXmlNodeImpl<I>::SetAttrInt(std::string_view name, std::int32_t value) {
    setAttr(intern(name), Variant(value));
}

// String kinds are read as XML float text by XmlTextToFloat; other kinds convert straight to
// double.
template <class I> double TXmlNodeImpl<I>::AttrFloat(std::int32_t nameId, double defaultValue) {
    TXmlAttrData* attr = findAttr(nameId);
    if (attr == nullptr)
        return defaultValue;
    if (attr->Value.kind() == varString || attr->Value.kind() == varOleStr)
        return XmlTextToFloat(attr->Value.toText());
    return attr->Value.toDouble();
}

template <class I> double TXmlNodeImpl<I>::AttrFloat(std::string_view name, double defaultValue) {
    return AttrFloat(intern(name), defaultValue);
}

template <class I> void TXmlNodeImpl<I>::SetAttrFloat(std::int32_t nameId, double value) {
    setAttr(nameId, Variant(value));
}

template <class I> void TXmlNodeImpl<I>::SetAttrFloat(std::string_view name, double value) {
    setAttr(intern(name), Variant(value));
}

template <class I>
std::int32_t TXmlNodeImpl<I>::AttrHex(std::string_view name, std::int32_t defaultValue) {
    return AttrHex(intern(name), defaultValue);
}

template <class I>
std::int32_t TXmlNodeImpl<I>::AttrHex(std::int32_t nameId, std::int32_t defaultValue) {
    // Only a string value is read as hex, and any other kind throws with the hexadecimal message.
    // The text gets "$" in front before the Variant converts it, so "1F" is converted as "$1F".
    TXmlAttrData* attr = findAttr(nameId);
    if (attr == nullptr)
        return defaultValue;
    if (attr->Value.kind() != varString)
        throw Exception(
            invalidValueMessage(platform::ansiToUtf8(attr->Value.toText()), HexadecimalKindName));
    return Variant("$" + attr->Value.toText()).toInt32();
}

template <class I>
void TXmlNodeImpl<I>::SetAttrHex(std::string_view name, std::int32_t value, std::int32_t digits) {
    SetAttrHex(intern(name), value, digits);
}

template <class I>
void TXmlNodeImpl<I>::SetAttrHex(std::int32_t nameId, std::int32_t value, std::int32_t digits) {
    // The value prints as unsigned uppercase hex, so -1 gives "FFFFFFFF", eight digits that fit
    // the buffer. digits pads with leading zeros up to at most 64: 26 with digits 4 gives "1A",
    // then "001A". A digits value no larger than the printed length adds nothing.
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<std::uint32_t>(value));
    std::string hex(text);
    if (digits > static_cast<std::int32_t>(hex.size()))
        hex.insert(0, static_cast<std::size_t>(std::min(digits, 64)) - hex.size(), '0');
    setAttr(nameId, Variant(hex));
}

template <class I>
std::int32_t TXmlNodeImpl<I>::AttrChoice(std::string_view name,
                                         const std::vector<std::string>& choices,
                                         std::int32_t defaultIndex) {
    return AttrChoice(intern(name), choices, defaultIndex);
}

template <class I>
std::int32_t TXmlNodeImpl<I>::AttrChoice(std::int32_t nameId,
                                         const std::vector<std::string>& choices,
                                         std::int32_t defaultIndex) {
    // An absent attribute gives defaultIndex; a present one must match a choice, or RequiredChoice
    // throws.
    if (findAttr(nameId) == nullptr)
        return defaultIndex;
    return RequiredChoice(nameId, choices);
}

template <class I>
std::int32_t TXmlNodeImpl<I>::RequiredChoice(std::string_view name,
                                             const std::vector<std::string>& choices) {
    return RequiredChoice(intern(name), choices);
}

template <class I>
std::int32_t TXmlNodeImpl<I>::RequiredChoice(std::int32_t nameId,
                                             const std::vector<std::string>& choices) {
    // Compares case-insensitively and gives the first matching index. With no match, or with an
    // empty list of choices, it throws with every choice listed one per line.
    TXmlAttrData* attr = findAttr(nameId);
    if (attr == nullptr)
        throw Exception(attrNotFoundMessage(platform::ansiToUtf8(m_nameTable->name(nameId))));
    std::string text = attr->Value.toText();
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (ansi::equalsIgnoringCase(text, choices[i]))
            return static_cast<std::int32_t>(i);
    throw Exception(choiceError(m_nameTable->name(nameId), this->NodeName(), choices));
}

// An empty path reads the node's own value, "@name" reads an attribute, and any other path names a
// plain child element. A missing attribute or child gives an empty string.
template <class I> Variant TXmlNodeImpl<I>::ValueAt(std::string_view path) {
    if (path.empty())
        return this->Value();
    if (path.front() == '@')
        return AttrVariant(path.substr(1), Variant(""));
    Ref<IXmlNode> child = SelectElement(path);
    return child ? child->Value() : Variant("");
}

// A missing child element is appended and then given the value. A path that is not a plain name
// throws in SelectElement before anything is made.
template <class I> void TXmlNodeImpl<I>::SetValueAt(std::string_view path, const Variant& value) {
    if (path.empty()) {
        this->SetValue(value);
    } else if (path.front() == '@') {
        SetAttrVariant(path.substr(1), value);
    } else if (Ref<IXmlNode> child = SelectElement(path)) {
        child->SetValue(value);
    } else {
        AppendElement(path)->SetValue(value);
    }
}

// The template's members are defined in this file, so these are the interfaces they can be used
// with.
template class TXmlNodeImpl<IXmlNode>;
template class TXmlNodeImpl<IXmlElement>;
template class TXmlNodeImpl<IXmlDocument>;

} // namespace kestrel::xml
