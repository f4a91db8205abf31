/*
 * The benchmark's tables, made from one run's Google Benchmark JSON output
 * (--benchmark_out=FILE --benchmark_out_format=json): first every target as a
 * ratio of medians per document (this library's median over the peer's, so
 * below 1.00x is faster), then the memory figures, then a table per workload.
 * A run of one repetition (a smoke run) has no medians: its single runs are
 * used instead. Usage: vodov32_bench_summary RUN.json > TABLES.md
 */
#include "model.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using bench::Kind;
using bench::Node;
using bench::Tree;

// One system's figures for one operation. A negative ns means that no time was recorded, and a
// non-empty error makes find treat the whole result as absent.
struct Result {
    double ns = -1; /* median real time */
    std::map<std::string, double> counters;
    std::string error;
};

/* workload -> operation -> system -> result */
std::map<std::string, std::map<std::string, std::map<std::string, Result>>> results;
// The results map sorts its keys, so the order in which workloads first appear in the run is kept
// here for the tables.
std::vector<std::string> workloadOrder;

// Searches one container's direct children along the next chain, and the first match wins. The
// pointer refers into the tree and is valid only as long as the tree is. An empty container yields
// null.
const Node *member(const Tree &tree, const Node &object, const char *key) {
    for (int32_t c = object.firstChild; c >= 0; c = tree.nodes[static_cast<size_t>(c)].next)
        if (tree.nodes[static_cast<size_t>(c)].key == key) return &tree.nodes[static_cast<size_t>(c)];
    return nullptr;
}

// A missing member and one that is not a string both give an empty string, so callers need only
// test for empty.
std::string text(const Tree &tree, const Node &object, const char *key) {
    const Node *m = member(tree, object, key);
    return m != nullptr && m->kind == Kind::String ? m->text : std::string();
}

// Gives the factor to nanoseconds, so 2.5 ms becomes 2.5 * 1e6 = 2500000. "ns", an empty unit and
// an unknown one count as nanoseconds.
double unitToNs(const std::string &unit) {
    if (unit == "ms") return 1e6;
    if (unit == "us") return 1e3;
    if (unit == "s") return 1e9;
    return 1;
}

/* Google Benchmark writes NaN and Infinity bare; they become null here. */
std::string withoutBareNumbers(const std::string &in) {
    std::string out;
    out.reserve(in.size());
    // Replacement happens only outside string literals, so a benchmark name that contains "inf" or
    // "nan" is left as it is.
    bool inString = false;
    for (size_t i = 0; i < in.size(); i++) {
        const char c = in[i];
        if (inString) {
            out += c;
            // A backslash takes the next character with it. Otherwise the quote in \" would look
            // like the end of the string and the states would be swapped for the rest of the text.
            if (c == '\\' && i + 1 < in.size()) out += in[++i];
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        size_t skip = 0;
        for (const char *word : {"-NaN", "NaN", "-Infinity", "Infinity", "-nan", "nan", "-inf", "inf"})
            if (in.compare(i, strlen(word), word) == 0) {
                skip = strlen(word);
                break;
            }
        if (skip > 0) {
            out += "null";
            // The loop's own increment supplies the last step: for "-Infinity", 9 characters long,
            // i moves on by 8 here and by 1 there.
            i += skip - 1;
        } else {
            out += c;
        }
    }
    return out;
}

// Fills the global results and workloadOrder from one run file. The parsed tree is local, so
// whatever is kept is copied out of it. False with a message means that the file could not be read
// or parsed, or has no benchmarks array.
bool load(const std::string &path, std::string &error) {
    std::string raw;
    if (!bench::readFile(path, raw)) {
        error = "cannot read " + path;
        return false;
    }
    Tree tree;
    if (!bench::parseJson(withoutBareNumbers(raw), tree, error)) return false;
    const Node *list = member(tree, tree.nodes[0], "benchmarks");
    if (list == nullptr || list->kind != Kind::Array) {
        error = path + " holds no benchmarks";
        return false;
    }
    std::map<std::string, bool> haveMedian;
    for (int32_t c = list->firstChild; c >= 0; c = tree.nodes[static_cast<size_t>(c)].next) {
        const Node &run = tree.nodes[static_cast<size_t>(c)];
        // The run name is the same for repetitions and their aggregates, while the plain name of
        // an aggregate carries a suffix such as "_median". Using the former lets a median replace
        // the runs it came from.
        std::string name = text(tree, run, "run_name");
        if (name.empty()) name = text(tree, run, "name");
        const std::string type = text(tree, run, "run_type");
        const bool median = type == "aggregate" && text(tree, run, "aggregate_name") == "median";
        // Of the aggregates only the median is wanted; mean, deviation and the like are passed
        // over.
        if (type == "aggregate" && !median) continue;
        // A single run that comes after its median must not overwrite it.
        if (!median && haveMedian[name]) continue;
        /* "workload|operation|system", then Google Benchmark's "/manual_time" and the like */
        const size_t a = name.find('|'), b = name.rfind('|');
        // Names without two separators are not in this scheme and are skipped. Since the first and
        // the last '|' are used, any further one ends up in the operation.
        if (a == std::string::npos || a == b) continue;
        const std::string workload = name.substr(0, a), op = name.substr(a + 1, b - a - 1);
        // For "twitter|lookup|cJSON/manual_time", a is 7, b is 14 and the slash is at 20, so the
        // system is the 20 - 14 - 1 = 5 characters "cJSON". Without a slash the length is huge and
        // substr stops at the end of the name.
        const std::string system = name.substr(b + 1, name.find('/', b) - b - 1);
        // This test must come before the indexing below, which inserts the workload and would make
        // it look already known.
        if (results.find(workload) == results.end()) workloadOrder.push_back(workload);
        Result &r = results[workload][op][system];
        if (median) {
            haveMedian[name] = true;
            // Starting afresh drops the time, counters and error that single repetitions left.
            // Without a median, later repetitions overwrite the time and the counters of the same
            // name, but an error once set remains.
            r = Result{};
        }
        const Node *failed = member(tree, run, "error_occurred");
        if (failed != nullptr && failed->kind == Kind::Bool && failed->truth) {
            r.error = text(tree, run, "error_message");
            continue;
        }
        // Google Benchmark writes user counters as plain members beside its own numeric fields, so
        // a counter is recognised as a number that is not in this list. A new numeric field of the
        // library would show up as a counter until it is added here.
        static const char *const kFields[] = {"iterations", "real_time", "cpu_time", "repetitions",
                                              "repetition_index", "threads", "family_index",
                                              "per_family_instance_index"};
        for (int32_t f = run.firstChild; f >= 0; f = tree.nodes[static_cast<size_t>(f)].next) {
            const Node &field = tree.nodes[static_cast<size_t>(f)];
            // A NaN or infinite counter was turned into null before parsing, so it is left out
            // here and later reads as missing.
            if (field.kind != Kind::Number) continue;
            bool known = false;
            for (const char *k : kFields) known = known || field.key == k;
            if (!known) r.counters[field.key] = field.number;
        }
        const Node *time = member(tree, run, "real_time");
        if (time != nullptr && time->kind == Kind::Number) r.ns = time->number * unitToNs(text(tree, run, "time_unit"));
    }
    return true;
}

// Looks up step by step with find rather than indexing, so that asking for a combination that was
// not run does not insert an empty entry. Results that carry an error are reported as null too,
// which keeps them out of the tables.
const Result *find(const std::string &workload, const std::string &op, const std::string &system) {
    auto w = results.find(workload);
    if (w == results.end()) return nullptr;
    auto o = w->second.find(op);
    if (o == w->second.end()) return nullptr;
    auto s = o->second.find(system);
    return s == o->second.end() || !s->second.error.empty() ? nullptr : &s->second;
}

// -1 stands for "no figure" throughout the table code: ratio and best pass over it, and formatTime
// prints a dash for it.
double timeOf(const std::string &workload, const std::string &op, const std::string &system) {
    const Result *r = find(workload, op, system);
    return r == nullptr ? -1 : r->ns;
}

double counterOf(const std::string &workload, const std::string &op, const std::string &system, const char *name) {
    const Result *r = find(workload, op, system);
    if (r == nullptr) return -1;
    auto c = r->counters.find(name);
    return c == r->counters.end() ? -1 : c->second;
}

/* The smaller of the figures that exist, or -1. */
double best(std::initializer_list<double> figures) {
    // Zero is left out as well as -1, so the outcome can serve as a divisor: best({-1, 300, 250})
    // is 250, and best({-1, 0}) is -1.
    double out = -1;
    for (double f : figures)
        if (f > 0 && (out < 0 || f < out)) out = f;
    return out;
}

// The pattern must hold exactly one conversion for a double. Output beyond 63 bytes is cut off, so
// this suits single table cells only.
std::string format(const char *pattern, double value) {
    char out[64];
    snprintf(out, sizeof out, pattern, value);
    return out;
}

// The unit is chosen from the unrounded value: 1500 gives "1.5 µs", while 999.7 is still below the
// first limit and prints as "1000 ns".
std::string formatTime(double ns) {
    if (ns < 0) return "–";
    if (ns < 1e3) return format("%.0f ns", ns);
    if (ns < 1e6) return format("%.1f µs", ns / 1e3);
    if (ns < 1e9) return format("%.2f ms", ns / 1e6);
    return format("%.2f s", ns / 1e9);
}

// The limits are decimal but the units binary, so a figure keeps its smaller unit for a while:
// 9999 prints as "9999 B", 10240 as "10.0 KiB" and 9000000 as "8789.1 KiB".
std::string formatBytes(double bytes) {
    if (bytes < 0) return "–";
    if (bytes < 1e4) return format("%.0f B", bytes);
    if (bytes < 1e7) return format("%.1f KiB", bytes / 1024);
    return format("%.1f MiB", bytes / (1024 * 1024));
}

// These must match the workload names in the run exactly; a document that was not run shows as
// dashes in the target table.
const std::vector<std::string> kDocuments = {"twitter", "citm_catalog", "canada"};
// System names as they stand in the third part of a benchmark name, and also the column order of
// the tables. A system not listed here gets no column.
const std::vector<std::string> kSystems = {"vodov32", "cJSON", "cJSON copied", "msgpack-c", "RapidJSON", "Boost.PT"};
const std::vector<std::string> kFloors = {"floor", "one-block floor", "floor-new"};
// The rows of each workload table, in this order. An operation in the run that is missing from
// this list does not appear there.
const std::vector<std::string> kOps = {"build by cursor", "build by path", "lookup",     "stream write",
                                       "stream read",     "text write w0", "text write w80", "text read",
                                       "copy subtree",    "release"};

/* One row of the target table: the ratio per document, unmet ones in bold. */
struct Row {
    std::string name;
    double goal; /* <= goal is met; 0: reported only */
    double (*ratio)(const std::string &document);
    std::map<std::string, double> goalFor = {}; /* a document's own goal, where it differs */
};

double goalOf(const Row &row, const std::string &document) {
    const auto own = row.goalFor.find(document);
    return own != row.goalFor.end() ? own->second : row.goal;
}

// Either side missing or zero gives -1, which also rules out a division by zero. 90 ns against 100
// ns gives 0.9, that is, this library takes nine tenths of the other's time.
double ratio(double ours, double theirs) { return ours > 0 && theirs > 0 ? ours / theirs : -1; }

const std::vector<Row> kRows = {
    {"build by cursor vs the faster of cJSON's two builds (referenced or copied strings)", 0.9,
     [](const std::string &d) {
         return ratio(timeOf(d, "build by cursor", "vodov32"),
                      best({timeOf(d, "build by cursor", "cJSON"), timeOf(d, "build by cursor", "cJSON copied")}));
     }},
    {"build by absolute path vs Boost.PropertyTree's build by path", 1.0,
     [](const std::string &d) {
         return ratio(timeOf(d, "build by path", "vodov32"), timeOf(d, "build by path", "Boost.PT"));
     }},
    {"lookup by path vs the better of walking cJSON and PropertyTree's path lookup", 1.0,
     [](const std::string &d) {
         return ratio(timeOf(d, "lookup", "vodov32"), best({timeOf(d, "lookup", "cJSON"), timeOf(d, "lookup", "Boost.PT")}));
     }},
    {"stream read + release vs msgpack-c's unpack into a zone", 3.0,
     [](const std::string &d) { return ratio(timeOf(d, "stream read", "vodov32"), timeOf(d, "stream read", "msgpack-c")); }},
    {"stream read + release vs its allocations alone, one block per node", 1.1,
     [](const std::string &d) {
         return ratio(timeOf(d, "stream read", "vodov32"), timeOf(d, "stream read", "one-block floor"));
     },
     {{"canada", 1.0}}},
    {"stream read + release vs its allocations alone, record and label apart", 0,
     [](const std::string &d) { return ratio(timeOf(d, "stream read", "vodov32"), timeOf(d, "stream read", "floor")); }},
    {"stream write vs msgpack-c's pack", 0.6,
     [](const std::string &d) { return ratio(timeOf(d, "stream write", "vodov32"), timeOf(d, "stream write", "msgpack-c")); }},
    {"text read vs cJSON's parse from a file", 0.8,
     [](const std::string &d) { return ratio(timeOf(d, "text read", "vodov32"), timeOf(d, "text read", "cJSON")); }},
    {"text read vs RapidJSON's parse from a file", 1.2,
     [](const std::string &d) { return ratio(timeOf(d, "text read", "vodov32"), timeOf(d, "text read", "RapidJSON")); },
     {{"canada", 2.0}}},
    {"text write vs cJSON's unformatted print", 0.8,
     [](const std::string &d) {
         return ratio(timeOf(d, "text write w0", "vodov32"), timeOf(d, "text write w0", "cJSON"));
     }},
    {"release vs cJSON's delete", 0.8,
     [](const std::string &d) { return ratio(timeOf(d, "release", "vodov32"), timeOf(d, "release", "cJSON")); }},
    {"heap bytes per node vs cJSON with referenced strings", 1.0,
     [](const std::string &d) {
         return ratio(counterOf(d, "bytes per node", "vodov32", "bytes_per_node"),
                      counterOf(d, "bytes per node", "cJSON", "bytes_per_node"));
     }},
};

std::string targets() {
    std::string out = "## Every target\n\nRatios of medians, vodov32's over the other's; a figure in bold misses its goal.\n\n"
                      "| operation |";
    for (const std::string &d : kDocuments) out += " " + d + " |";
    out += " goal |\n|---|";
    for (size_t i = 0; i < kDocuments.size(); i++) out += "---:|";
    out += "---|\n";
    for (const Row &row : kRows) {
        out += "| " + row.name + " |";
        for (const std::string &d : kDocuments) {
            const double r = row.ratio(d);
            const double goal = goalOf(row, d);
            const std::string cell = r < 0 ? "–" : format("%.2fx", r);
            out += " " + (r >= 0 && goal > 0 && r > goal ? "**" + cell + "**" : cell) + " |";
        }
        std::string goal = row.goal > 0 ? format("≤ %.2fx", row.goal) : std::string("reported");
        for (const auto &own : row.goalFor) goal += ", " + own.first + format(" ≤ %.2fx", own.second);
        out += " " + goal + " |\n";
    }
    return out;
}

// Checks that the time per child stays about level as the frame grows, by comparing the largest
// and the smallest time per child across the frame sizes run. Returns an empty string when the run
// has no such workload.
std::string wideFrame() {
    std::string out;
    double lowest = -1, highest = -1;
    // Cleared when a size failed or ran over its budget; the goal can then no longer be reported
    // as met.
    bool complete = true;
    for (const std::string &w : workloadOrder) {
        // A match at position 0 is a prefix test; the prefix is 11 characters long, which is why
        // substr(11) below yields the size.
        if (w.rfind("wide-frame-", 0) != 0) continue;
        const Result *r = find(w, "build by path", "vodov32");
        if (out.empty())
            out = "\n## One wide frame built by path\n\nA frame of N children, each a frame holding one slot, "
                  "all added by absolute path.\n\n| children | build | per child |\n|---:|---:|---:|\n";
        if (r == nullptr) {
            out += "| " + w.substr(11) + " | failed | – |\n";
            complete = false;
            continue;
        }
        const double children = r->counters.count("children") != 0 ? r->counters.at("children") : -1;
        const bool over = r->counters.count("over_budget") != 0 && r->counters.at("over_budget") > 0;
        // A run that went over its budget stopped early, so its time is divided by the children it
        // did build. With 50000 built in 10 s that is 200 µs per child, printed as "> 200.0 µs".
        const double built = over && r->counters.count("children_built") != 0 ? r->counters.at("children_built") : children;
        const double perChild = built > 0 ? r->ns / built : -1;
        out += "| " + format("%.0f", children) + " | " +
               (over ? "over budget: " + format("%.0f", built) + " children in " + formatTime(r->ns)
                     : formatTime(r->ns)) +
               " | " + (over ? "> " : "") + formatTime(perChild) + " |\n";
        if (over) complete = false;
        lowest = lowest < 0 || perChild < lowest ? perChild : lowest;
        highest = perChild > highest ? perChild : highest;
    }
    // Needs at least one usable time per child, which also keeps the division below from dividing
    // by zero.
    if (!out.empty() && lowest > 0) {
        // With 150 ns per child at the cheapest size and 240 ns at the dearest, the spread is
        // 1.60x and meets the goal. If some size is incomplete the same figure is only a lower
        // bound, hence "at least".
        const double spread = highest / lowest;
        out += "\nTime per child, largest over smallest: " + std::string(complete ? "" : "at least ") +
               format("%.2fx", spread) + " (goal ≤ 2.00x" +
               (complete && spread <= 2.0 ? ", met" : ", **not met**") + ").\n";
    }
    return out;
}

/* The stream read of one wide frame and of one chain of frames per node,
   against the one-block floor on the same stream, at every size. */
std::string readPerNode() {
    std::string out;
    for (const char *shape : {"read-wide-", "read-deep-"}) {
        for (const std::string &w : workloadOrder) {
            if (w.rfind(shape, 0) != 0) continue;
            const Result *ours = find(w, "stream read", "vodov32");
            const Result *floor = find(w, "stream read", "one-block floor");
            if (out.empty())
                out = "\n## Stream read per node\n\nOne frame of N - 1 slots (wide) and a chain of N nested frames "
                      "(deep), read from their streams and released, against the one-block floor's allocations "
                      "for the same stream.\n\n| shape | nodes | vodov32 per node | floor per node | vs floor |\n"
                      "|---|---:|---:|---:|---:|\n";
            const double n = ours != nullptr && ours->counters.count("nodes") != 0 ? ours->counters.at("nodes") : -1;
            const double a = ours != nullptr && n > 0 ? ours->ns / n : -1;
            const double b = floor != nullptr && n > 0 ? floor->ns / n : -1;
            const double r = ratio(a, b);
            const std::string cell = r < 0 ? "–" : format("%.2fx", r);
            out += "| " + std::string(shape[5] == 'w' ? "wide" : "deep") + " | " + w.substr(strlen(shape)) + " | " +
                   formatTime(a) + " | " + formatTime(b) + " | " + (r > 1.3 ? "**" + cell + "**" : cell) + " |\n";
        }
    }
    if (!out.empty()) out += "\nGoal: at most 1.30x the floor at every size; a figure in bold misses it.\n";
    return out;
}

// Three parts follow one another: bytes per node for each system, one sentence per churn run, and
// the table of the deletion runs. The last two appear only if the run holds their figures.
std::string memory() {
    std::string out = "\n## Memory\n\nBytes per node: the heap in use after building (vodov32 by cursor, "
                      "msgpack-c by unpacking into its zone), over the blob's node count.\n\n| workload |";
    for (const std::string &s : kSystems) out += " " + s + " |";
    out += "\n|---|";
    for (size_t i = 0; i < kSystems.size(); i++) out += "---:|";
    out += "\n";
    for (const std::string &w : workloadOrder) {
        // A row needs this library's own figure; workloads where only a peer was measured are left
        // out.
        if (find(w, "bytes per node", "vodov32") == nullptr) continue;
        out += "| " + w + " |";
        for (const std::string &s : kSystems) {
            const double b = counterOf(w, "bytes per node", s, "bytes_per_node");
            out += " " + (b < 0 ? std::string("–") : format("%.1f B", b)) + " |";
        }
        out += "\n";
    }
    for (const std::string &w : workloadOrder) {
        const Result *r = find(w, "churn", "vodov32");
        if (r == nullptr) continue;
        const auto &c = r->counters;
        // This one counter stands for the whole set: the at() calls below throw if pairs, nodes or
        // one of the byte counters is absent, so the benchmark must report them together.
        if (c.count("after_vs_fresh_build") == 0) continue;
        const double ratioAfter = c.at("after_vs_fresh_build");
        out += "\nChurn: " + format("%.0f", c.at("pairs")) + " add/delete pairs on a blob of " +
               format("%.0f", c.at("nodes")) + " nodes read from its stream (" + formatTime(r->ns) +
               "): the heap held " + formatBytes(c.at("read_bytes")) + " after the read and " +
               formatBytes(c.at("after_bytes")) + " after the pairs, against " +
               formatBytes(c.at("fresh_build_bytes")) + " for a fresh build by cursor: " + format("%.2fx", ratioAfter) +
               " (goal ≤ 2.00x" + (ratioAfter <= 2.0 ? ", met" : ", **not met**") + ").\n";
    }
    // The rows are gathered first, so that the heading is written only when there is at least one.
    std::string deletion;
    for (const std::string &w : workloadOrder) {
        const Result *r = find(w, "99 % deletion", "vodov32");
        if (r == nullptr || r->counters.count("held_after_ratio") == 0) continue;
        const auto &c = r->counters;
        const double surviving = c.at("surviving");
        // The last column spreads the remaining heap over the surviving nodes, so 64000 bytes for
        // 1000 survivors print as "64 B". With no survivors it is a dash.
        deletion += "| " + w + " | " + format("%.0f", c.at("nodes")) + " | " + formatBytes(c.at("held_before")) + " | " +
                    formatBytes(c.at("held_after")) + " | " + format("%.4f", c.at("held_after_ratio")) + " | " +
                    (surviving > 0 ? format("%.0f B", c.at("held_after") / surviving) : std::string("–")) + " |\n";
    }
    if (!deletion.empty())
        out += "\n99 % deletion: a blob read from its stream, 99 % of its nodes deleted in random order; the heap it "
               "held before and after.\n\n| workload | nodes | held before | held after | after / before | "
               "per surviving node |\n|---|---:|---:|---:|---:|---:|\n" +
               deletion;
    return out;
}

// One table per workload, with operations as rows and systems as columns, closed by the floors and
// two ratios. Unlike the target table it shows absolute times.
std::string details() {
    std::string out = "\n## Every workload\n";
    for (const std::string &w : workloadOrder) {
        // Workloads without this operation, such as the wide frames, have their own section.
        // Indexing results is harmless here, since each name in workloadOrder already has an
        // entry.
        if (results[w].count("build by cursor") == 0) continue; /* a figure of its own */
        out += "\n### " + w + "\n\n| operation |";
        for (const std::string &s : kSystems) out += " " + s + " |";
        out += " floor | one-block floor | vs best peer | vs floor |\n|---|";
        // The 4 are the columns after the systems: two floors and two ratios. Adding a column to
        // the header means changing this number and the extra floor row below.
        for (size_t i = 0; i < kSystems.size() + 4; i++) out += "---:|";
        out += "\n";
        for (const std::string &op : kOps) {
            const double ours = timeOf(w, op, "vodov32");
            // A row is dropped only if no system has an entry for the operation. If this library's
            // time is missing but another system was run, the row stays and shows a dash for this
            // one.
            if (ours < 0 && results[w].count(op) == 0) continue;
            out += "| " + op + " |";
            double peer = -1;
            for (const std::string &s : kSystems) {
                const double t = timeOf(w, op, s);
                out += " " + formatTime(t) + " |";
                // Keeps a running minimum over the other systems. Missing times are ignored by
                // best, so peer stays -1 until one of them has a figure.
                if (s != "vodov32") peer = best({peer, t});
            }
            const double floor = timeOf(w, op, "floor");
            out += " " + formatTime(floor) + " | " + formatTime(timeOf(w, op, "one-block floor")) + " |";
            const double vsPeer = ratio(ours, peer), vsFloor = ratio(ours, floor);
            out += " " + (vsPeer < 0 ? std::string("–") : format("%.2fx", vsPeer)) + " | " +
                   (vsFloor < 0 ? std::string("–") : format("%.2fx", vsFloor)) + " |\n";
            const double fresh = timeOf(w, op, "floor-new");
            if (fresh > 0) {
                // An operation with a second floor gets a row of its own beneath the first. The
                // system cells stay blank, so that the floor and the ratio fall under the same
                // headings as above.
                out += "| " + op + " (floor: into a new buffer) |";
                for (size_t i = 0; i < kSystems.size(); i++) out += " |";
                out += " " + formatTime(fresh) + " | – | – | " + format("%.2fx", ratio(ours, fresh)) + " |\n";
            }
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 || strcmp(argv[1], "--help") == 0) {
        fprintf(stderr, "usage: %s RUN.json   (the benchmark's --benchmark_out, in JSON)\n", argv[0]);
        return argc == 2 ? 0 : 2;
    }
    std::string error;
    if (!load(argv[1], error)) {
        fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    std::string failures;
    for (const std::string &w : workloadOrder)
        for (const auto &op : results[w])
            for (const auto &s : op.second)
                if (!s.second.error.empty()) failures += "- " + w + ", " + op.first + ", " + s.first + ": " + s.second.error + "\n";
    const std::string out = targets() + wideFrame() + readPerNode() + memory() + details() +
                            (failures.empty() ? "" : "\n## Benchmarks that reported an error\n\n" + failures);
    fputs(out.c_str(), stdout);
    return fflush(stdout) == 0 ? 0 : 1;
}
