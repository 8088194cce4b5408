// Builds a small content tree with the installed library and checks that a copy matches it.
#include "platform/SerializedContent.h"

#include <cstdio>

int main()
{
    auto top = zelk::SerializedContentElement::CreateTopElement("populated_content");
    top->AddProperty("content_version", 1);
    top->StartContent("root")->AddProperty("element_id", 7u);
    const bool same = top->Copy()->IsSameContent(*top);
    std::puts(same ? "host ok" : "host: copy differs");
    return same ? 0 : 1;
}
