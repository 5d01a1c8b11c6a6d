/*
 * Reads host-state XML with expat into a HostStateXml. readHostStateXml passes the text through
 * markForbiddenReferences, creates a UTF-8 parser that a unique_ptr frees through ParserFree, and
 * attaches a Reader whose callbacks collect the root's device name and each second-level element's
 * id and value. The callbacks enforce the depth, element-count and text-size limits and refuse
 * document types, entity declarations and non-UTF-8 encodings. The first refusal stops the parser,
 * and its reason takes priority over expat's own error.
 */
#include "processor/state/HostStateXml.h"

#include "processor/state/HostStateNames.h"
#include "processor/untrusted/ForbiddenReferences.h"

#include <climits>
#include <cstring>
#include <expat.h>
#include <memory>
#include <string_view>

namespace zorvek
{
namespace
{
struct ParserFree
{
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

/** The document as expat reports it, kept to what the restore needs; stops the parse at the first
    thing it refuses. */
class Reader
{
public:
    Reader(XML_Parser p, const juce::String& tag)
        : parser(p)
        , rootTag(tag.toStdString())
    {
        // The static callbacks find this Reader again through the user data, so the Reader must
        // outlive every XML_Parse call on this parser.
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, onStart, onEnd);
        XML_SetCharacterDataHandler(parser, onText);
        XML_SetXmlDeclHandler(parser, onDeclaration);
        XML_SetStartDoctypeDeclHandler(parser, onDocumentType);
        XML_SetEntityDeclHandler(parser, onEntity);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    HostStateXml document;
    juce::String whyNot; ///< empty while nothing was refused

private:
    static Reader& of(void* user) { return *static_cast<Reader*>(user); }

    // Only the first reason is kept, so a later refusal raised while the stopped parse unwinds
    // cannot overwrite it.
    void refuse(const juce::String& why)
    {
        if (whyNot.isEmpty())
            whyNot = why;
        XML_StopParser(parser, XML_FALSE);
    }

    static void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attributes)
    {
        auto& me = of(user);
        if (me.whyNot.isNotEmpty())
            return;
        // Depth rises here and falls in onEnd, but the element count never falls. For example,
        // 1025 sibling children at depth 2 are refused on the last one.
        if (++me.depth > maxHostStateDepth)
            return me.refuse("nested deeper than " + juce::String(maxHostStateDepth) + " levels");
        if (++me.elements > maxHostStateElements)
            return me.refuse("holds more than " + juce::String(maxHostStateElements) + " elements");
        // Attributes arrive as name/value pairs in a null-terminated array. Only the values are
        // measured.
        for (auto* attribute = attributes; *attribute != nullptr; attribute += 2)
            if (std::strlen(attribute[1]) > maxHostStateTextBytes)
                return me.refuse(tooLong());

        // Depth 1 is the root. Elements nested deeper than 2 are counted toward the limits but
        // otherwise ignored.
        if (me.depth == 1 && name != me.rootTag)
            return me.refuse("root element is not " + juce::String(me.rootTag));
        if (me.depth == 1)
            me.document.deviceName = valueOf(attributes, HostStateNames::deviceNameAttribute);
        else if (me.depth == 2)
            me.document.children.push_back({valueOf(attributes, HostStateNames::idAttribute),
                                            valueOf(attributes, HostStateNames::valueAttribute)});
    }

    static void XMLCALL onEnd(void* user, const XML_Char*) { --of(user).depth; }

    // The byte count is summed over the whole document, whitespace between elements included,
    // rather than per element.
    static void XMLCALL onText(void* user, const XML_Char*, int numBytes)
    {
        auto& me = of(user);
        me.textBytes += static_cast<std::size_t>(numBytes);
        // The whyNot check avoids a second stop request once a reason is already set.
        if (me.textBytes > maxHostStateTextBytes && me.whyNot.isEmpty())
            me.refuse(tooLong());
    }

    static void XMLCALL onDeclaration(void* user, const XML_Char*, const XML_Char* encoding, int)
    {
        // Read as anything but UTF-8, the same bytes would be other characters.
        if (encoding != nullptr && !juce::String(encoding).equalsIgnoreCase("UTF-8"))
            of(user).refuse("declares an encoding other than UTF-8");
    }

    static void XMLCALL
    onDocumentType(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        of(user).refuse("declares a document type");
    }

    static void XMLCALL onEntity(void* user,
                                 const XML_Char*,
                                 int,
                                 const XML_Char*,
                                 int,
                                 const XML_Char*,
                                 const XML_Char*,
                                 const XML_Char*,
                                 const XML_Char*)
    {
        of(user).refuse("declares an entity");
    }

    static juce::String tooLong()
    {
        return "holds text longer than "
               + juce::String(static_cast<juce::int64>(maxHostStateTextBytes)) + " bytes";
    }

    // The first attribute whose name matches is used, and an absent attribute gives an empty
    // string, which is what HostStateXml::Child promises.
    static juce::String valueOf(const XML_Char** attributes, std::string_view wanted)
    {
        for (auto* attribute = attributes; *attribute != nullptr; attribute += 2)
            if (attribute[0] == wanted)
            {
                const auto value = unmarkForbiddenReferences(attribute[1]);
                return juce::String::fromUTF8(value.data(), static_cast<int>(value.size()));
            }
        return {};
    }

    XML_Parser parser;
    std::string rootTag;
    int depth = 0;
    int elements = 0;
    std::size_t textBytes = 0;
};
} // namespace

std::optional<HostStateXml> readHostStateXml(const char* text,
                                             std::size_t numBytes,
                                             const juce::String& rootTag,
                                             juce::String& whyNot)
{
    const auto marked = markForbiddenReferences(text, numBytes);
    // XML_Parse takes its length as an int, so a marked text longer than INT_MAX cannot be passed
    // in the single final call below.
    if (marked.size() > static_cast<std::size_t>(INT_MAX))
    {
        whyNot = "too large to parse";
        return std::nullopt;
    }

    // The encoding named here overrides whatever the text declares; the declaration is checked on
    // its own.
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    if (parser == nullptr)
    {
        whyNot = "no memory for the XML parser";
        return std::nullopt;
    }
    Reader reader(parser.get(), rootTag);
    const auto status =
        XML_Parse(parser.get(), marked.data(), static_cast<int>(marked.size()), XML_TRUE);
    // The reader's reason is checked before the status because a parse stopped by refuse also
    // reports failure, and expat's generic abort message would hide the real cause.
    if (reader.whyNot.isNotEmpty())
    {
        whyNot = reader.whyNot;
        return std::nullopt;
    }
    if (status != XML_STATUS_OK)
    {
        whyNot = "not XML (" + juce::String(XML_ErrorString(XML_GetErrorCode(parser.get()))) + ")";
        return std::nullopt;
    }
    return std::move(reader.document);
}
} // namespace zorvek
