// Identity comparisons, from strict to lenient, and the predicates through which element
// finders apply them to stored identities.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/illustration2d/Identity2D.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <cstddef>
#include <span>

namespace zelservices {

// The kernel's element identity, by its short name.
using Identity2D = zelk::illustration2d::Identity2D;

// What the comparisons below read of an identity, over lists held elsewhere: the identity's
// own, or those of an element that would fill it that way, so that an element can be compared
// without copying its lists into an identity. The source references are `repeat` copies of
// each record in `sources` (a repeat above 1 only with a single record).
struct IdentityView {
    unsigned int type = 0;
    const zelk::Symbol* sbom_path = nullptr;
    const zelk::Symbol* anno_path = nullptr;
    std::span<const zelhlr::GeomSourceData> sources;
    std::size_t repeat = 1;
    std::span<const zelk::DPoint2D> points;

    static IdentityView Of(const Identity2D& identity)
    {
        return {identity.GetType(), &identity.GetSbomIDPath(), &identity.GetAnnoIDPath(),
                identity.GetSourceReference(), 1, identity.GetPoints()};
    }
    std::size_t SourceCount() const { return sources.size() * repeat; }
    const zelhlr::GeomSourceData& Source(std::size_t i) const { return sources[repeat == 1 ? i : i / repeat]; }
};

// Same type and id paths, and one identity's segments lie along segments of the other made
// from the same source geometry (either way round).
ZEL_EXPORT bool Identity2DContainingMatch(const Identity2D& a, const Identity2D& b);
ZEL_EXPORT bool Identity2DContainingMatchOfViews(const IdentityView& a, const IdentityView& b);
// Same type and id paths, equal source references and points that equate.
ZEL_EXPORT bool Identity2DPointsMatch(const Identity2D& a, const Identity2D& b);
ZEL_EXPORT bool Identity2DPointsMatchOfViews(const IdentityView& a, const IdentityView& b);
// Same type and id paths, equal source references and segments of matching directions.
ZEL_EXPORT bool Identity2DVectoredMatch(const Identity2D& a, const Identity2D& b);
ZEL_EXPORT bool Identity2DVectoredMatchOfViews(const IdentityView& a, const IdentityView& b);
// Whether a has fewer source references than b and each segment of a runs along a segment
// of b made from a's source reference for that segment. False for identities whose points do
// not number one more than their source references.
ZEL_EXPORT bool MatchContained(const Identity2D& a, const Identity2D& b);
ZEL_EXPORT bool MatchContainedOfViews(const IdentityView& a, const IdentityView& b);
// Same number of points, and corresponding segments point the same way.
ZEL_EXPORT bool PointsVectorMatch(const Identity2D& a, const Identity2D& b);
ZEL_EXPORT bool PointsVectorMatchOfViews(const IdentityView& a, const IdentityView& b);
// Whether a has fewer source references than b and each of them, counted with multiplicity,
// is among b's.
ZEL_EXPORT bool SourceReferencesContained(const Identity2D& a, const Identity2D& b);
// Whether the two vectors point the same way within 0.1 radian.
ZEL_EXPORT bool VectorsMatch(const zelk::DVec2& u, const zelk::DVec2& v);

// A test of candidate identities against one identity to find.
class ZEL_EXPORT BaseFindIdentityPredicate {
public:
    BaseFindIdentityPredicate() = default;
    BaseFindIdentityPredicate(const BaseFindIdentityPredicate&) = default;
    BaseFindIdentityPredicate& operator=(const BaseFindIdentityPredicate&) = default;
    virtual ~BaseFindIdentityPredicate() = default;

    // The identity to find; not owned, may be null (then nothing matches).
    void SetIdentityToFind(const Identity2D* identity) { m_identity = identity; }
    const Identity2D* GetIdentityToFind() const { return m_identity; }

    // Whether the candidate answers to the identity to find; false for an empty candidate.
    virtual bool operator()(const zelk::ConstSmartPtr<Identity2D>& candidate) const = 0;

protected:
    const Identity2D* m_identity = nullptr;
};

// Identity2D::operator==.
class ZEL_EXPORT Identity2DEqualityPredicate : public BaseFindIdentityPredicate {
public:
    bool operator()(const zelk::ConstSmartPtr<Identity2D>& candidate) const override;
};

// Equal types and equal part id paths.
class ZEL_EXPORT Identity2DPartEqualityPredicate : public BaseFindIdentityPredicate {
public:
    bool operator()(const zelk::ConstSmartPtr<Identity2D>& candidate) const override;
};

// Equal types and equal annotation id paths.
class ZEL_EXPORT Identity2DAnnoIdEqualityPredicate : public BaseFindIdentityPredicate {
public:
    bool operator()(const zelk::ConstSmartPtr<Identity2D>& candidate) const override;
};

// Identity2DContainingMatch(identity to find, candidate).
class ZEL_EXPORT Identity2DContainingPredicate : public BaseFindIdentityPredicate {
public:
    bool operator()(const zelk::ConstSmartPtr<Identity2D>& candidate) const override;
};

// Identity2DPointsMatch(identity to find, candidate).
class ZEL_EXPORT Identity2DPointsPredicate : public BaseFindIdentityPredicate {
public:
    bool operator()(const zelk::ConstSmartPtr<Identity2D>& candidate) const override;
};

// Identity2DVectoredMatch(identity to find, candidate).
class ZEL_EXPORT Identity2DVectoredPredicate : public BaseFindIdentityPredicate {
public:
    bool operator()(const zelk::ConstSmartPtr<Identity2D>& candidate) const override;
};

// A cheap, copyable function object over a predicate, for standard algorithms; the predicate
// is referred to, not copied, and must outlive it.
class ZEL_EXPORT FindElementPredicate {
public:
    explicit FindElementPredicate(const BaseFindIdentityPredicate& predicate) : m_predicate(&predicate) {}
    bool operator()(const zelk::ConstSmartPtr<Identity2D>& candidate) const { return (*m_predicate)(candidate); }

private:
    const BaseFindIdentityPredicate* m_predicate;
};

} // namespace zelservices
