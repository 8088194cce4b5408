/*
 * Decides whether two identities name the same drawn element, at three strengths of geometry
 * comparison: equal points, equal segment directions, or one path contained in the other. Each of
 * these first requires equal type and id paths, which is tested on the identities before any view
 * is built over them. The comparison itself works on IdentityView, so an element's own lists can
 * be compared without filling an identity. The predicates at the end adapt the comparisons to a
 * finder, which sets the identity to find before asking about candidates.
 */
#include <zelservices/identity/IdentityMatch.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zelservices {

using zelk::ConstSmartPtr;
using zelk::DVec2;

namespace {

bool SamePlace(const IdentityView& a, const IdentityView& b)
{
    return a.type == b.type && *a.sbom_path == *b.sbom_path && *a.anno_path == *b.anno_path;
}

// The same, asked first of identities: most comparisons end with it, before views are made.
bool SamePlace(const Identity2D& a, const Identity2D& b)
{
    return a.GetType() == b.GetType() && a.GetSbomIDPath() == b.GetSbomIDPath() &&
           a.GetAnnoIDPath() == b.GetAnnoIDPath();
}

bool SourceReferencesEquate(const IdentityView& a, const IdentityView& b)
{
    // Unrepeated lists compare directly. Otherwise the expanded sequences are compared, so one
    // source with repeat 3 equals three copies of it with repeat 1.
    if (a.repeat == 1 && b.repeat == 1)
        return std::equal(a.sources.begin(), a.sources.end(), b.sources.begin(), b.sources.end());
    if (a.SourceCount() != b.SourceCount())
        return false;
    for (std::size_t i = 0; i < a.SourceCount(); ++i)
        if (!(a.Source(i) == b.Source(i)))
            return false;
    return true;
}

} // namespace

bool Identity2DContainingMatchOfViews(const IdentityView& a, const IdentityView& b)
{
    // Containment needs strictly fewer sources on the contained side, so at most one direction can
    // succeed, and views with equal source counts never match here.
    return SamePlace(a, b) && (MatchContainedOfViews(a, b) || MatchContainedOfViews(b, a));
}

bool Identity2DContainingMatch(const Identity2D& a, const Identity2D& b)
{
    return SamePlace(a, b) && Identity2DContainingMatchOfViews(IdentityView::Of(a), IdentityView::Of(b));
}

bool Identity2DPointsMatchOfViews(const IdentityView& a, const IdentityView& b)
{
    return SamePlace(a, b) && SourceReferencesEquate(a, b) && Identity2D::PointsEquate(a.points, b.points);
}

bool Identity2DPointsMatch(const Identity2D& a, const Identity2D& b)
{
    return SamePlace(a, b) && Identity2DPointsMatchOfViews(IdentityView::Of(a), IdentityView::Of(b));
}

bool Identity2DVectoredMatchOfViews(const IdentityView& a, const IdentityView& b)
{
    // Only directions are compared, so an element that was moved or stretched along its segments
    // still matches when its sources are unchanged.
    return SamePlace(a, b) && SourceReferencesEquate(a, b) && PointsVectorMatchOfViews(a, b);
}

bool Identity2DVectoredMatch(const Identity2D& a, const Identity2D& b)
{
    return SamePlace(a, b) && Identity2DVectoredMatchOfViews(IdentityView::Of(a), IdentityView::Of(b));
}

bool VectorsMatch(const DVec2& u, const DVec2& v)
{
    double angle = zelk::Angle(u, v);
    // Folds the angle to the shorter way round: 6.25 becomes about 0.033 and passes the 0.1 radian
    // limit, where unfolded it would fail.
    if (angle > zelk::kPi)
        angle = zelk::kTwoPi - angle;
    return angle <= 0.1;
}

bool PointsVectorMatchOfViews(const IdentityView& a, const IdentityView& b)
{
    const auto& pa = a.points;
    const auto& pb = b.points;
    if (pa.size() != pb.size())
        return false;
    // Lists of equal size with no point or one point have no segments and therefore match.
    for (std::size_t i = 1; i < pa.size(); ++i)
        if (!VectorsMatch(pa[i] - pa[i - 1], pb[i] - pb[i - 1]))
            return false;
    return true;
}

bool PointsVectorMatch(const Identity2D& a, const Identity2D& b)
{
    return PointsVectorMatchOfViews(IdentityView::Of(a), IdentityView::Of(b));
}

bool MatchContainedOfViews(const IdentityView& a, const IdentityView& b)
{
    const auto& pa = a.points;
    const auto& pb = b.points;
    const std::size_t na = a.SourceCount();
    const std::size_t nb = b.SourceCount();
    // Source i belongs to the segment from point i to point i + 1, so two sources need three
    // points. This check also keeps the indexing below in range.
    if (!(na < nb) || pa.size() != na + 1 || pb.size() != nb + 1)
        return false;
    for (std::size_t i = 0; i < na; ++i) {
        const DVec2 segment = pa[i + 1] - pa[i];
        bool matched = false;
        // The search restarts at b's first segment each time and consumes nothing: order is
        // ignored, and two segments of a may match the same one of b.
        for (std::size_t j = 0; j < nb && !matched; ++j)
            matched = b.Source(j) == a.Source(i) && VectorsMatch(segment, pb[j + 1] - pb[j]);
        if (!matched)
            return false;
    }
    return true;
}

bool MatchContained(const Identity2D& a, const Identity2D& b)
{
    return MatchContainedOfViews(IdentityView::Of(a), IdentityView::Of(b));
}

bool SourceReferencesContained(const Identity2D& a, const Identity2D& b)
{
    const auto& sa = a.GetSourceReference();
    if (!(sa.size() < b.GetSourceReference().size()))
        return false;
    // Works on a copy, because each match uses up one entry: {s, s} is contained in {s, s, t} but
    // not in {s, t, u}.
    std::vector<zelhlr::GeomSourceData> work = b.GetSourceReference();
    for (const zelhlr::GeomSourceData& source : sa) {
        bool found = false;
        for (auto it = work.begin(); it != work.end(); ++it) {
            if (*it == source) {
                work.erase(it);
                found = true;
                // The erase invalidated the iterator, so the loop must end here.
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

bool Identity2DEqualityPredicate::operator()(const ConstSmartPtr<Identity2D>& candidate) const
{
    // Without an identity to find, or with an empty candidate, the answer is false, as in the
    // predicates below.
    return m_identity && candidate && *m_identity == *candidate;
}

bool Identity2DPartEqualityPredicate::operator()(const ConstSmartPtr<Identity2D>& candidate) const
{
    return m_identity && candidate && m_identity->GetType() == candidate->GetType() &&
           m_identity->GetPartIDPath() == candidate->GetPartIDPath();
}

bool Identity2DAnnoIdEqualityPredicate::operator()(const ConstSmartPtr<Identity2D>& candidate) const
{
    return m_identity && candidate && m_identity->GetType() == candidate->GetType() &&
           m_identity->GetAnnoIDPath() == candidate->GetAnnoIDPath();
}

bool Identity2DContainingPredicate::operator()(const ConstSmartPtr<Identity2D>& candidate) const
{
    return m_identity && candidate && Identity2DContainingMatch(*m_identity, *candidate);
}

bool Identity2DPointsPredicate::operator()(const ConstSmartPtr<Identity2D>& candidate) const
{
    return m_identity && candidate && Identity2DPointsMatch(*m_identity, *candidate);
}

bool Identity2DVectoredPredicate::operator()(const ConstSmartPtr<Identity2D>& candidate) const
{
    return m_identity && candidate && Identity2DVectoredMatch(*m_identity, *candidate);
}

} // namespace zelservices
