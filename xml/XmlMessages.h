#pragma once

// The XML unit's message texts. They are kept word for word as users and stored
// files know them, spelling included ("упрамляющего", "Некорретный" stay as they
// are): change none of them. They are UTF-8; the data put into them (names,
// values, what was expected) must be UTF-8 already.

#include "platform/FileMessages.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrel::xml {

inline constexpr const char* QuoteEnd = "\"";

// ---------------------------------------------------------------------------
// Streams and files

inline constexpr const char* StreamReadError = "Stream read error";
inline constexpr const char* StreamWriteError = "Stream write error";

// A file that cannot be opened or created: the program's one wording, which
// the export shares.
using platform::FileCreateAction;
using platform::fileErrorMessage;
using platform::FileOpenAction;

// ---------------------------------------------------------------------------
// Values

// A value that does not convert: its text and the kind asked for, one of these.
inline constexpr const char* InvalidValueStart = "'";
inline constexpr const char* InvalidValueKind = "' is not a valid ";
inline constexpr const char* InvalidValueEnd = " value";
inline constexpr const char* IntegerKindName = "integer";
inline constexpr const char* BooleanKindName = "boolean";
inline constexpr const char* FloatKindName = "floating point";
inline constexpr const char* HexadecimalKindName = "hexadecimal";

inline std::string invalidValueMessage(std::string_view text, std::string_view kindName) {
    return std::string(InvalidValueStart)
        .append(text)
        .append(InvalidValueKind)
        .append(kindName)
        .append(InvalidValueEnd);
}

// ---------------------------------------------------------------------------
// The document model

inline constexpr const char* InvalidTypecast = "Invalid class typecast";
inline constexpr const char* UnsupportedExpression = "Ансаппортед ИксПуть экспрешшэн";

// RequiredAttr on an absent attribute, named.
inline constexpr const char* AttrNotSetStart = "Не задан атрибут \"";

inline std::string attrNotSetMessage(std::string_view attrName) {
    return std::string(AttrNotSetStart).append(attrName).append(QuoteEnd);
}

// RequiredChoice on an absent attribute, named.
inline constexpr const char* AttrNotFoundStart = "Не найден атрибут \"";

inline std::string attrNotFoundMessage(std::string_view attrName) {
    return std::string(AttrNotFoundStart).append(attrName).append(QuoteEnd);
}

// A choice attribute whose value is none of the choices: attribute, element and
// the choices, one a line.
inline constexpr const char* InvalidChoiceStart = "Неверное значение атрибута \"";
inline constexpr const char* InvalidChoiceElement = "\" элемента \"";
inline constexpr const char* InvalidChoiceList = "\".\r\nДопустимые значения:\r\n";
inline constexpr const char* ChoiceSeparator = "\r\n";

inline std::string invalidChoiceMessage(std::string_view attrName, std::string_view elementName,
                                        const std::vector<std::string>& choices) {
    std::string message = std::string(InvalidChoiceStart)
                              .append(attrName)
                              .append(InvalidChoiceElement)
                              .append(elementName)
                              .append(InvalidChoiceList);
    for (std::size_t i = 0; i < choices.size(); ++i)
        message.append(i > 0 ? ChoiceSeparator : "").append(choices[i]);
    return message;
}

// ---------------------------------------------------------------------------
// The text reader

inline constexpr const char* UnfinishedElement = "Не завершено определение элемента";
inline constexpr const char* BadCharAfterElementName = "Некорретный символ в имени элемента";
inline constexpr const char* NameStartExpected = "Имя должно начинаться с буквы или \"_\"";
inline constexpr const char* AttrValueExpected = "Ожидается значение атрибута";
inline constexpr const char* StringConstantExpected = "Ожидается строковая константа";
inline constexpr const char* LessThanInAttrValue =
    "Символ \"<\" не может использоваться в значениях атрибутов";
inline constexpr const char* ReferenceExpected = "Ожидается \"#\" или имя упрамляющего символа";
inline constexpr const char* NumberExpected = "Ожидается число";
inline constexpr const char* HexNumberExpected = "Ожидается шестнадцатеричное число";
inline constexpr const char* UnknownReferenceName = "Некорректное имя управляющего символа";

// A character, the rest of a text or a terminator that is not there.
inline constexpr const char* ExpectedStart = "Ожидается \"";

inline std::string expectedMessage(std::string_view what) {
    return std::string(ExpectedStart).append(what).append(QuoteEnd);
}

// Elements nested deeper than the limit, which the message names.
inline constexpr const char* NestingTooDeepStart =
    "Слишком глубокая вложенность элементов: допускается не более ";
inline constexpr const char* NestingTooDeepEnd = " уровней";

inline std::string nestingTooDeepMessage(int limit) {
    return std::string(NestingTooDeepStart).append(std::to_string(limit)).append(NestingTooDeepEnd);
}

// ---------------------------------------------------------------------------
// The binary form

inline constexpr const char* DataReadError = "Ошибка чтения данных.";
inline constexpr const char* BinaryReadNodeTypeError =
    "Ошибка чтения двоичного XML: некорректный тип узла";
inline constexpr const char* ValueReadKindError = "Ошибка чтения значения: некорректный тип.";
inline constexpr const char* BinaryWriteNodeTypeError =
    "Ошибка записи двоичного XML: некорректный тип узла";
inline constexpr const char* ValueWriteKindError = "Ошибка записи значения: некорректный тип.";

} // namespace kestrel::xml
