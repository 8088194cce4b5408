#include "host/ParallelHlr.h"

#include "host/ChildProcess.h"
#include "host/ViewProjection.h"

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <Bnd_Box2d.hxx>
#include <TopExp.hxx>
#include <Standard_Failure.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace zelhost {
namespace {

// The part's bounds as the projector sees them: the box of its bounding box's corners.
Bnd_Box2d ProjectedBounds(const Bnd_Box& box, const HLRAlgo_Projector& projector)
{
    Bnd_Box2d seen;
    if (box.IsVoid())
        return seen;
    double x[2], y[2], z[2];
    box.Get(x[0], y[0], z[0], x[1], y[1], z[1]);
    for (int corner = 0; corner < 8; ++corner) {
        gp_Pnt2d point;
        projector.Project(gp_Pnt(x[corner & 1], y[(corner >> 1) & 1], z[corner >> 2]), point);
        seen.Add(point);
    }
    return seen;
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

// Joins the parts whose bounds meet: a sweep along X over the boxes sorted by their left side.
void JoinMeeting(const std::vector<Bnd_Box2d>& boxes, Components& components)
{
    std::vector<std::size_t> order;
    for (std::size_t p = 0; p < boxes.size(); ++p)
        if (!boxes[p].IsVoid())
            order.push_back(p);
    auto left = [&](std::size_t p) {
        double x0, y0, x1, y1;
        boxes[p].Get(x0, y0, x1, y1);
        return x0;
    };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return left(a) < left(b); });
    std::vector<std::size_t> open;
    for (const std::size_t p : order) {
        const double x = left(p);
        open.erase(std::remove_if(open.begin(), open.end(),
                                  [&](std::size_t q) {
                                      double x0, y0, x1, y1;
                                      boxes[q].Get(x0, y0, x1, y1);
                                      return x1 < x;
                                  }),
                   open.end());
        for (const std::size_t q : open)
            if (!boxes[p].IsOut(boxes[q]))
                components.Join(p, q);
        open.push_back(p);
    }
}

// Tasks per worker: enough that workers finishing early find work, few enough that starting
// processes costs little.
constexpr std::size_t kTasksPerWorker = 3;

// What a share's removal takes, roughly: its edges.
std::size_t Weight(const std::vector<TopoDS_Shape>& parts, const std::vector<std::size_t>& share)
{
    std::size_t edges = 0;
    for (const std::size_t p : share) {
        TopTools_IndexedMapOfShape map;
        TopExp::MapShapes(parts[p], TopAbs_EDGE, map);
        edges += static_cast<std::size_t>(map.Extent());
    }
    return edges;
}

} // namespace

std::vector<std::vector<std::size_t>> SeparateShares(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view,
                                                     double margin)
{
    Components components(parts.size());
    std::vector<Bnd_Box> boxes(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p)
        BRepBndLib::Add(parts[p], boxes[p]);
    for (const bool turned : {false, true}) {
        const HLRAlgo_Projector projector = MakeProjector(HidingView(view, turned));
        std::vector<Bnd_Box2d> seen(parts.size());
        for (std::size_t p = 0; p < parts.size(); ++p) {
            seen[p] = ProjectedBounds(boxes[p], projector);
            if (!seen[p].IsVoid())
                seen[p].Enlarge(margin);
        }
        JoinMeeting(seen, components);
    }
    // A part without bounds (nothing to draw) goes with the first share.
    std::vector<std::vector<std::size_t>> shares;
    std::vector<std::size_t> share_of(parts.size(), parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const std::size_t root = boxes[p].IsVoid() ? 0 : components.Root(p);
        if (share_of[root] == parts.size()) {
            share_of[root] = shares.size();
            shares.emplace_back();
        }
        shares[share_of[root]].push_back(p);
    }
    return shares;
}

bool RemoveInShares(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options,
                    const HlrScale& scale, bool turned, std::vector<ProjectedPart>& result)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t jobs = options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : cores;
    // Without a time budget the removal runs in the caller's process, whose other threads may
    // hold locks a forked worker would wait for.
    if (jobs < 2 || parts.size() < 2 || options.time_budget == 0)
        return false;
    // Bounds meeting within the tolerance: the algorithm may join lines that close.
    const std::vector<std::vector<std::size_t>> shares = SeparateShares(parts, view, 2 * scale.tolerance);
    if (shares.size() < 2)
        return false;
    TriangulateForRemoval(parts, options, scale);

    // Open CASCADE's hidden-line removal keeps state of its own between instances (two on two
    // threads give other lines than one after the other), so each worker is a process. The
    // shares go to a few tasks per worker, heaviest share first to the lightest task, and the
    // heaviest tasks start first, so that no worker is left with a big one at the end.
    const std::size_t workers = std::min(jobs, shares.size());
    std::vector<std::size_t> order(shares.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::size_t> weights(shares.size());
    for (std::size_t s = 0; s < shares.size(); ++s)
        weights[s] = Weight(parts, shares[s]);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
    struct Task {
        std::vector<std::size_t> shares; // ascending
        std::size_t weight = 0;
        std::size_t count = 0; // parts
    };
    std::vector<Task> tasks(std::min(shares.size(), kTasksPerWorker * workers));
    for (const std::size_t s : order) {
        Task& lightest = *std::min_element(tasks.begin(), tasks.end(),
                                           [](const Task& a, const Task& b) { return a.weight < b.weight; });
        lightest.shares.push_back(s);
        lightest.weight += weights[s];
        lightest.count += shares[s].size();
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
            std::vector<ProjectedPart> projected;
            try {
                for (const std::size_t s : task.shares) {
                    std::vector<TopoDS_Shape> shapes;
                    for (const std::size_t p : shares[s])
                        shapes.push_back(parts[p]);
                    std::vector<ProjectedPart> one;
                    RemoveShareHere(shapes, view, options, scale, turned, one);
                    one.resize(shapes.size());
                    std::move(one.begin(), one.end(), std::back_inserter(projected));
                }
            } catch (const Standard_Failure& failure) {
                out = failure.GetMessageString() ? failure.GetMessageString() : "an Open CASCADE error";
                return false;
            }
            EncodeProjectedParts(projected, out);
            return true;
        };
    };
    result.assign(parts.size(), ProjectedPart());
    std::vector<std::unique_ptr<ChildProcess>> running(tasks.size());
    std::size_t next = 0, done = 0, active = 0;
    std::string failure;
    auto collect = [&](std::size_t t, const ChildResult& child) {
        std::vector<ProjectedPart> projected;
        if (child.outcome == ChildOutcome::Succeeded && DecodeProjectedParts(child.output, tasks[t].count, projected)) {
            std::size_t k = 0;
            for (const std::size_t s : tasks[t].shares)
                for (const std::size_t p : shares[s])
                    result[p] = std::move(projected[k++]);
        } else if (failure.empty()) {
            failure = child.outcome == ChildOutcome::Crashed ? "a worker crashed (signal " + std::to_string(child.signal) + ")"
                      : child.outcome == ChildOutcome::NoChild ? std::string("no worker process could be started")
                      : child.output.empty() ? std::string("a worker's result came back incomplete")
                                             : child.output;
        }
    };
    while (done < tasks.size()) {
        while (next < tasks.size() && active < workers && failure.empty()) {
            running[next] = std::make_unique<ChildProcess>();
            if (!running[next]->Start(work(tasks[next]))) {
                collect(next, running[next]->Finish());
                running[next].reset();
                ++done;
            } else {
                ++active;
            }
            ++next;
        }
        if (!failure.empty() && active == 0)
            break;
        for (std::size_t t = 0; t < next; ++t) {
            if (!running[t] || !running[t]->Wait(active > 1 ? 2 : 20))
                continue;
            collect(t, running[t]->Finish());
            running[t].reset();
            --active;
            ++done;
        }
    }
    if (!failure.empty()) {
        result.clear();
        throw std::runtime_error(failure);
    }
    return true;
}

} // namespace zelhost
