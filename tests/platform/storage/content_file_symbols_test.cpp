// Loading trees and dropping them gives the symbols of their values back to the table.
#include <zelservices/platform/storage/ContentFile.h>

#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/Symbol.h>

#include <gtest/gtest.h>

#include <string>

using zelk::Symbol;

namespace {

// Follows the count of interned symbols while a tree of 500 distinct values is loaded, copied and
// dropped, to show that the table shrinks back once the last holder is gone. The counts are lower
// bounds while a tree lives, since names are interned too, and exact at the end.
std::string Fresh(std::size_t i) { return "content-file-symbols/" + std::to_string(i); }

} // namespace

TEST(ContentFileSymbols, DroppedTreesGiveTheirSymbolsBack)
{
    // Symbols already dead must go before the baseline is read; otherwise the last reclaim could
    // take them too and end below it.
    Symbol::Reclaim();
    const std::size_t before = Symbol::InternedCount();
    std::string text = "<content version=\"1\"><n k=\"top\">";
    for (int i = 0; i < 500; ++i)
        text += "<s k=\"value\" v=\"" + Fresh(static_cast<std::size_t>(i)) + "\"/>";
    text += "</n></content>";
    {
        zelk::SmartPtr<zelk::SerializedContentElement> tree;
        ASSERT_TRUE(zelk::LoadContentText(text, tree)) << "the tree text must load";
        EXPECT_GE(Symbol::InternedCount(), before + 500);
        const zelk::SmartPtr<zelk::SerializedContentElement> copy = tree->Copy();
        tree.reset();
        Symbol::Reclaim();
        EXPECT_GE(Symbol::InternedCount(), before + 500); // the copy still holds them
        // Stops the test here if entries are missing, as entry 499 is read next.
        ASSERT_EQ(copy->GetEntryCount(), 500u);
        EXPECT_EQ(copy->GetEntry(499).Get<Symbol>().str(), Fresh(499));
    }
    Symbol::Reclaim();
    EXPECT_EQ(Symbol::InternedCount(), before);
}
