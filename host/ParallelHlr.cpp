#include "host/ParallelHlr.h"

#include "host/ChildProcess.h"
#include "host/ViewProjection.h"

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <iterator>
#include <memory>
#include <numeric>
#include <sched.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace zelhost {
namespace {

// Tasks per worker: enough that workers finishing early find work, few enough that starting
// processes costs little.
constexpr std::size_t kTasksPerWorker = 3;
// The fewest parts a tile keeps: below that the parts loaded to hide its own cost more than the
// tile saves.
constexpr std::size_t kTileParts = 8;
// The workers the shares are planned for, whatever the number that runs them: the plan changes
// the processor time the view's own removal and the turned view's take, which decides between
// them, so a plan made for the workers at hand would make the figure depend on their number.
constexpr std::size_t kPlannedWorkers = 8;
// Tiles of a group for each worker its weight is worth (see PlanShares).
constexpr double kTilesPerWorker = 0.5;
// The largest share of its group's weight a tile may load (its own parts and those that may hide
// them): a group whose parts all overlap (a motor of 17 parts, whose tiles load 97 to 100% of it)
// is not cut, since every tile would remove nearly all of it again; the tiles of a 5 x 5 grid of
// motors seen from the corner load half of it, those of a 3 x 3 grid two thirds.
constexpr double kMostLoadedByATile = 0.75;

// A part's bounds in the view: the box of its bounding box's corners on the page, and their depth
// (towards the viewer).
struct ViewBounds {
    bool empty = true;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double near = 0, far = 0;
    double model[6] = {}; // the bounding box in model space: lower X, Y, Z, then upper

    bool Meets(const ViewBounds& other, double margin) const
    {
        return !empty && !other.empty && x0 <= other.x1 + margin && other.x0 <= x1 + margin &&
               y0 <= other.y1 + margin && other.y0 <= y1 + margin;
    }
    // Whether the other lies wholly behind this, so that it cannot hide any of it.
    bool InFrontOf(const ViewBounds& other, double margin) const { return other.near + margin < far; }
    double CentreX() const { return 0.5 * (x0 + x1); }
    double CentreY() const { return 0.5 * (y0 + y1); }
};

std::vector<ViewBounds> BoundsInView(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view)
{
    const HLRAlgo_Projector projector = MakeProjector(view);
    const gp_Vec towards(view.Direction());
    std::vector<ViewBounds> bounds(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        Bnd_Box box;
        BRepBndLib::Add(parts[p], box);
        if (box.IsVoid())
            continue;
        double x[2], y[2], z[2];
        box.Get(x[0], y[0], z[0], x[1], y[1], z[1]);
        ViewBounds& seen = bounds[p];
        box.Get(seen.model[0], seen.model[1], seen.model[2], seen.model[3], seen.model[4], seen.model[5]);
        for (int corner = 0; corner < 8; ++corner) {
            const gp_Pnt point(x[corner & 1], y[(corner >> 1) & 1], z[corner >> 2]);
            gp_Pnt2d on_page;
            projector.Project(point, on_page);
            const double depth = gp_Vec(point.XYZ()).Dot(towards);
            if (seen.empty) {
                seen.x0 = seen.x1 = on_page.X();
                seen.y0 = seen.y1 = on_page.Y();
                seen.near = seen.far = depth;
                seen.empty = false;
            }
            seen.x0 = std::min(seen.x0, on_page.X());
            seen.x1 = std::max(seen.x1, on_page.X());
            seen.y0 = std::min(seen.y0, on_page.Y());
            seen.y1 = std::max(seen.y1, on_page.Y());
            seen.far = std::min(seen.far, depth);
            seen.near = std::max(seen.near, depth);
        }
    }
    return bounds;
}

class Components {
public:
    explicit Components(std::size_t count) : m_parent(count) { std::iota(m_parent.begin(), m_parent.end(), 0); }
    std::size_t Root(std::size_t i)
    {
        while (m_parent[i] != i)
            i = m_parent[i] = m_parent[m_parent[i]];
        return i;
    }
    void Join(std::size_t a, std::size_t b)
    {
        a = Root(a);
        b = Root(b);
        if (a != b)
            m_parent[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<std::size_t> m_parent;
};

// The groups of parts whose bounds meet: a sweep along X over the bounds by their left side. A
// part without bounds (nothing to draw) goes with the first group.
std::vector<std::vector<std::size_t>> Groups(const std::vector<ViewBounds>& bounds, double margin)
{
    Components components(bounds.size());
    std::vector<std::size_t> order;
    for (std::size_t p = 0; p < bounds.size(); ++p)
        if (!bounds[p].empty)
            order.push_back(p);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return bounds[a].x0 < bounds[b].x0; });
    std::vector<std::size_t> open;
    for (const std::size_t p : order) {
        std::erase_if(open, [&](std::size_t q) { return bounds[q].x1 + margin < bounds[p].x0; });
        for (const std::size_t q : open)
            if (bounds[p].Meets(bounds[q], margin))
                components.Join(p, q);
        open.push_back(p);
    }
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> group_of(bounds.size(), bounds.size());
    for (std::size_t p = 0; p < bounds.size(); ++p) {
        const std::size_t root = bounds[p].empty ? 0 : components.Root(p);
        if (group_of[root] == bounds.size()) {
            group_of[root] = groups.size();
            groups.emplace_back();
        }
        groups[group_of[root]].push_back(p);
    }
    return groups;
}

// What a part's removal costs, roughly: its edges.
std::vector<std::size_t> Weights(const std::vector<TopoDS_Shape>& parts)
{
    std::vector<std::size_t> weights(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        TopTools_IndexedMapOfShape edges;
        TopExp::MapShapes(parts[p], TopAbs_EDGE, edges);
        weights[p] = static_cast<std::size_t>(std::max(1, edges.Extent()));
    }
    return weights;
}

// Cuts the parts into count tiles of about equal weight by their centres on the page: halves
// across the longer side, and so on.
void Tile(std::vector<std::size_t> parts, std::size_t count, const std::vector<ViewBounds>& bounds,
          const std::vector<std::size_t>& weights, std::vector<std::vector<std::size_t>>& tiles)
{
    if (count < 2 || parts.size() < 2) {
        std::sort(parts.begin(), parts.end());
        tiles.push_back(std::move(parts));
        return;
    }
    double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    std::size_t total = 0;
    for (const std::size_t p : parts) {
        x0 = std::min(x0, bounds[p].CentreX());
        x1 = std::max(x1, bounds[p].CentreX());
        y0 = std::min(y0, bounds[p].CentreY());
        y1 = std::max(y1, bounds[p].CentreY());
        total += weights[p];
    }
    const bool across_x = x1 - x0 >= y1 - y0;
    auto centre = [&](std::size_t p) { return across_x ? bounds[p].CentreX() : bounds[p].CentreY(); };
    std::stable_sort(parts.begin(), parts.end(), [&](std::size_t a, std::size_t b) {
        return centre(a) < centre(b) || (centre(a) == centre(b) && a < b);
    });
    const std::size_t first_count = count / 2;
    const double first_weight =
        static_cast<double>(total) * static_cast<double>(first_count) / static_cast<double>(count);
    std::size_t cut = 0, weight = 0;
    while (cut + 1 < parts.size() && static_cast<double>(weight + weights[parts[cut]]) <= first_weight)
        weight += weights[parts[cut++]];
    cut = std::max<std::size_t>(cut, 1);
    Tile(std::vector<std::size_t>(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(cut)), first_count, bounds,
         weights, tiles);
    Tile(std::vector<std::size_t>(parts.begin() + static_cast<std::ptrdiff_t>(cut), parts.end()), count - first_count,
         bounds, weights, tiles);
}

// The parts that reach farthest out, on each side of the model's bounding box and of its bounds in
// the view: loaded with a tile, they give its removal the whole model's extent, which the
// algorithms' own tolerances follow (the polygonal method's lines of overlapping parts change
// with it).
std::vector<std::size_t> Extremes(const std::vector<ViewBounds>& bounds)
{
    std::vector<std::size_t> extremes;
    for (int side = 0; side < 12; ++side) {
        auto reach = [&](const ViewBounds& b) {
            const double view[6] = {-b.x0, -b.y0, -b.far, b.x1, b.y1, b.near};
            return side < 6 ? (side < 3 ? -b.model[side] : b.model[side]) : view[side - 6];
        };
        std::size_t best = bounds.size();
        for (std::size_t p = 0; p < bounds.size(); ++p)
            if (!bounds[p].empty && (best == bounds.size() || reach(bounds[p]) > reach(bounds[best])))
                best = p;
        if (best < bounds.size())
            extremes.push_back(best);
    }
    std::sort(extremes.begin(), extremes.end());
    extremes.erase(std::unique(extremes.begin(), extremes.end()), extremes.end());
    return extremes;
}

} // namespace

std::vector<std::vector<std::size_t>> SeparateShares(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view,
                                                     double margin)
{
    return Groups(BoundsInView(parts, view), margin);
}

std::vector<HlrShare> PlanShares(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view,
                                 double margin, std::size_t workers)
{
    const std::vector<ViewBounds> bounds = BoundsInView(parts, view);
    const std::vector<std::size_t> weights = Weights(parts);
    const double total = static_cast<double>(std::accumulate(weights.begin(), weights.end(), std::size_t(0)));
    const std::vector<std::size_t> extremes = Extremes(bounds);
    std::vector<HlrShare> shares;
    for (std::vector<std::size_t>& group : Groups(bounds, margin)) {
        std::size_t group_weight = 0;
        for (const std::size_t p : group)
            group_weight += weights[p];
        // A group gets tiles for half the workers its weight is worth (the exact method removes
        // the view and the turned view at once, each on all workers; more tiles took longer and
        // more memory on the grids measured), each of kTileParts at least.
        std::size_t tiles = 1;
        if (workers > 1) {
            const double worth =
                std::round(kTilesPerWorker * static_cast<double>(workers) * static_cast<double>(group_weight) / total);
            tiles = std::clamp<std::size_t>(static_cast<std::size_t>(worth), 1,
                                            std::max<std::size_t>(1, group.size() / kTileParts));
        }
        if (tiles == 1) {
            shares.push_back({group, group});
            continue;
        }
        std::vector<std::vector<std::size_t>> kept;
        Tile(group, tiles, bounds, weights, kept);
        const std::size_t first_tile = shares.size();
        std::size_t most_loaded = 0;
        for (std::vector<std::size_t>& own : kept) {
            HlrShare share;
            for (const std::size_t q : group) {
                const bool is_own = std::binary_search(own.begin(), own.end(), q);
                const bool hides = !is_own && std::any_of(own.begin(), own.end(), [&](std::size_t p) {
                    return bounds[q].Meets(bounds[p], margin) && !bounds[p].InFrontOf(bounds[q], margin);
                });
                if (is_own || hides || bounds[q].empty)
                    share.loaded.push_back(q);
            }
            std::vector<std::size_t> loaded;
            std::set_union(share.loaded.begin(), share.loaded.end(), extremes.begin(), extremes.end(),
                           std::back_inserter(loaded));
            share.loaded = std::move(loaded);
            share.kept = std::move(own);
            std::size_t loaded_weight = 0;
            for (const std::size_t q : share.loaded)
                loaded_weight += weights[q];
            most_loaded = std::max(most_loaded, loaded_weight);
            shares.push_back(std::move(share));
        }
        if (static_cast<double>(most_loaded) > kMostLoadedByATile * static_cast<double>(group_weight)) {
            shares.resize(first_tile);
            shares.push_back({group, group});
        }
    }
    return shares;
}

std::size_t HlrWorkers(const HlrOptions& options)
{
    if (options.jobs > 0)
        return static_cast<std::size_t>(options.jobs);
    // The cores this process may run on (a batch scheduler or taskset may give it fewer than the
    // machine has).
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&allowed));
    return std::max(1u, std::thread::hardware_concurrency());
}

bool RemoveInShares(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options,
                    const HlrScale& scale, bool turned, std::vector<ProjectedPart>& result)
{
    result.clear();
    const std::size_t jobs = HlrWorkers(options);
    // Without a time budget the removal runs in the caller's process, whose other threads may
    // hold locks a forked worker would wait for.
    if (parts.size() < 2 || options.time_budget == 0)
        return false;
    // Shares in the view visibility is computed in (the polygonal method's is the view itself),
    // bounds meeting within the tolerance: the algorithm may join lines that close.
    const gp_Ax2 hiding = options.method == HlrMethod::Exact ? HidingView(view, turned) : view;
    const std::vector<HlrShare> shares = PlanShares(parts, hiding, 2 * scale.tolerance, kPlannedWorkers);
    if (shares.size() < 2)
        return false;
    TriangulateForRemoval(parts, options, scale);

    // Open CASCADE's hidden-line removal keeps state of its own between instances (two on two
    // threads give other lines than one after the other), so each worker is a process. The
    // shares go to a few tasks per worker, heaviest share first to the lightest task, and the
    // heaviest tasks start first, so that no worker is left with a big one at the end.
    const std::size_t workers = std::min(jobs, shares.size());
    const std::vector<std::size_t> part_weights = Weights(parts);
    std::vector<std::size_t> weights(shares.size());
    for (std::size_t s = 0; s < shares.size(); ++s)
        for (const std::size_t p : shares[s].loaded)
            weights[s] += part_weights[p];
    std::vector<std::size_t> order(shares.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
    struct Task {
        std::vector<std::size_t> shares; // ascending
        std::size_t weight = 0;
        std::size_t kept = 0; // parts whose lines it gives
    };
    std::vector<Task> tasks(std::min(shares.size(), kTasksPerWorker * workers));
    for (const std::size_t s : order) {
        Task& lightest = *std::min_element(tasks.begin(), tasks.end(),
                                           [](const Task& a, const Task& b) { return a.weight < b.weight; });
        lightest.shares.push_back(s);
        lightest.weight += weights[s];
        lightest.kept += shares[s].kept.size();
    }
    for (Task& task : tasks)
        std::sort(task.shares.begin(), task.shares.end());
    std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) { return a.weight > b.weight; });

    const pid_t parent = ::getpid();
    auto work = [&](const Task& task) {
        return [&, parent](std::string& out) {
            // A worker dies with the removal it works for (stopped at its time budget).
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                return false;
            std::vector<ProjectedPart> kept;
            try {
                for (const std::size_t s : task.shares) {
                    const HlrShare& share = shares[s];
                    std::vector<TopoDS_Shape> shapes;
                    for (const std::size_t p : share.loaded)
                        shapes.push_back(parts[p]);
                    std::vector<ProjectedPart> projected;
                    RemoveShareHere(shapes, view, options, scale, turned, projected);
                    projected.resize(shapes.size());
                    for (std::size_t k = 0; k < share.loaded.size(); ++k)
                        if (std::binary_search(share.kept.begin(), share.kept.end(), share.loaded[k]))
                            kept.push_back(std::move(projected[k]));
                }
            } catch (const Standard_Failure&) {
                return false;
            }
            EncodeProjectedParts(kept, out);
            return true;
        };
    };
    result.assign(parts.size(), ProjectedPart());
    std::vector<std::unique_ptr<ChildProcess>> running(tasks.size());
    std::size_t next = 0, done = 0, active = 0;
    bool failed = false;
    auto collect = [&](std::size_t t, const ChildResult& child) {
        std::vector<ProjectedPart> kept;
        if (child.outcome != ChildOutcome::Succeeded || !DecodeProjectedParts(child.output, tasks[t].kept, kept)) {
            failed = true;
            return;
        }
        std::size_t k = 0;
        for (const std::size_t s : tasks[t].shares)
            for (const std::size_t p : shares[s].kept)
                result[p] = std::move(kept[k++]);
    };
    while (done < tasks.size() && !failed) {
        while (next < tasks.size() && active < workers && !failed) {
            running[next] = std::make_unique<ChildProcess>();
            if (running[next]->Start(work(tasks[next]))) {
                ++active;
            } else {
                collect(next, running[next]->Finish());
                running[next].reset();
                ++done;
            }
            ++next;
        }
        for (std::size_t t = 0; t < next && !failed; ++t) {
            if (!running[t] || !running[t]->Wait(active > 1 ? 2 : 20))
                continue;
            collect(t, running[t]->Finish());
            running[t].reset();
            --active;
            ++done;
        }
    }
    if (failed) {
        // The workers still running are stopped (their objects kill them), and the removal over
        // all the parts at once says what went wrong, as it would have without workers.
        running.clear();
        result.clear();
        return false;
    }
    return true;
}

} // namespace zelhost
