// LineStyleIndicesVisitor: collects the line style indices that a serialized content tree
// uses, from line style settings and phantom settings.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Settings2D.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstdint>
#include <set>

namespace zelservices::illustration2d {

// Collects into a caller's set; enters every node. A settings value counts when it is an int
// and follows a key of 2 within the same settings node; "phantom_line_style" ints count
// wherever they stand.
class ZEL_EXPORT LineStyleIndicesVisitor : public zelk::SerializedContentVisitor {
public:
    using SerializedContentVisitor::Visit;

    // Refers to the set, which must outlive the visitor; does not own it.
    explicit LineStyleIndicesVisitor(std::set<unsigned>& indices);
    // Refers to the same set and starts with the copied key.
    LineStyleIndicesVisitor(const LineStyleIndicesVisitor& other);
    ~LineStyleIndicesVisitor() override;

    bool EndElement(const zelk::Symbol& name) override;
    void Visit(const zelk::Symbol& name, const std::uint32_t& value) override;
    void Visit(const zelk::Symbol& name, const std::int32_t& value) override;

    // The key of the settings node being read; kNoKey outside one.
    unsigned GetCurrentKey() const { return m_currentKey; }

    static constexpr unsigned kNoKey = zelk::illustration2d::BaseSettingValue2D::NoKey; // no setting has this key
    static constexpr unsigned kLineStyleKey = 2;  // the line style setting

private:
    unsigned m_currentKey = kNoKey;
    std::set<unsigned>& m_indices;
};

} // namespace zelservices::illustration2d
