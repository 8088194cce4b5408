// XMLDefinitions: the constants whose member names differ from their texts, and their use
// by static objects.
#include <zelservices/content/XMLDefinitions.h>

#include <gtest/gtest.h>

#include <string>

using zelservices::XMLDefinitions;

namespace {

// A static object of this unit that reads a constant while statics are built.
const std::string g_text_at_start_up = XMLDefinitions::s_populate_document.str();

} // namespace

TEST(XMLDefinitionsTest, NamesWithMemberNamesOfTheirOwn)
{
    struct Case {
        // Bound by reference, so a row refers to the constant and holds no Symbol of its own.
        const zelk::Symbol& constant;
        const char* text;
    };
    // The texts can't be derived from the member names by one rule: s_hide_elements gains a suffix
    // to give "HideElementsDelta", while s_settings_ThickThinUnits loses its prefix and capitals
    // to give "thick_thin_units".
    const Case cases[] = {
        {XMLDefinitions::s_delete_elements, "DeleteElementsDelta"},
        {XMLDefinitions::s_hide_elements, "HideElementsDelta"},
        {XMLDefinitions::s_populate_document, "PopulateDocumentDelta"},
        {XMLDefinitions::s_operation_step, "OperationStepDelta"},
        {XMLDefinitions::s_settings_ThickThinUnits, "thick_thin_units"},
        {XMLDefinitions::s_settings_ThickLineWidth, "thick_line_width"},
        {XMLDefinitions::s_settings_ThinLineWidth, "thin_line_width"},
        {XMLDefinitions::s_settings_ThickLineColor, "thick_line_color"},
        {XMLDefinitions::s_settings_ThinLineColor, "thin_line_color"},
        {XMLDefinitions::s_settings_PhantomUnits, "phantom_units"},
        {XMLDefinitions::s_settings_PhantomThinWidth, "phantom_thin_width"},
        {XMLDefinitions::s_settings_PhantomThickWidth, "phantom_thick_width"},
        {XMLDefinitions::s_settings_PhantomLineStyle, "phantom_line_style"},
        {XMLDefinitions::s_settings_phantom_transparency, "phantom_transparency"},
        {XMLDefinitions::s_settings_Flags, "flags"},
        {XMLDefinitions::s_settings_ThickThinFlag, "thick_thin_flag"},
    };
    for (const Case& c : cases) {
        // All rows share one expectation, so the trace adds the row's text to a failure message.
        SCOPED_TRACE(c.text);
        // Compares symbols, not strings, and a mismatch doesn't stop the remaining rows.
        EXPECT_EQ(c.constant, zelk::Symbol(c.text));
    }
    // The string was copied before the test body ran, so it shows what the constant held during
    // static initialization, which the loop above cannot.
    EXPECT_EQ(g_text_at_start_up, "PopulateDocumentDelta");
}
