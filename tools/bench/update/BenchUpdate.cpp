// Measures a full update (firmware and language table) of the virtual edition over a link
// that delays every report by a fixed latency, against the least time that link allows.
//
//   plu_bench_update [--runs N] [--latency-ms X] [--edition PATH] [--baseline PATH] [--keep DIR]
//
// With --baseline, each run starts that build of the edition first and then the one measured,
// so both meet the same machine; the summary gives both medians and what the measured one costs
// beyond the baseline. The exit code follows the measured one.
//
// Prints, per run and as the median: the update's duration, the link's floor, their ratio,
// and the program's CPU time and peak memory; per run also where the time beyond the floor
// went (the program's turnaround, the link's round trips, and how much of either were stalls
// over 0.5 ms rather than a steady cost per exchange). Exit code 1 when the median ratio is above
// the limit (1.10), 2 when a run does not end on the success page.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kPrescribedPauseMs = 500.0; // the update waits this long after its first status
constexpr double kLimit = 1.10;

struct TranscriptStats {
  long outReports = 0;
  long inReports = 0;
  long outBursts = 0; // runs of consecutive requests between two replies
  long inBursts = 0;  // runs of consecutive replies between two requests
  double firstMs = 0, lastMs = 0;
  double maxBurstSpreadMs = 0; // how far apart the replies of one burst arrived
  // Where the time beyond the floor goes: the program's own turnaround (from the last reply
  // of a burst to its next request), the longest such gap (it holds the prescribed pause),
  // and the link's round trips (from a request to the first reply) beyond two latencies.
  double turnaroundMs = 0;
  double longestTurnaroundMs = 0;
  std::vector<double> turnarounds;
  double roundTripMs = 0;
  long roundTrips = 0;
  std::vector<double> roundTripTimes;
  bool valid = false;
};

TranscriptStats ReadTranscript(const std::string& fileName) {
  static const std::regex kLine(R"re(^\{"ms":([0-9.]+),"dir":"(out|in)","hex":"[0-9a-f]*"\}$)re");
  TranscriptStats s;
  std::ifstream file(fileName);
  bool previousIn = false;
  double burstStart = 0;
  bool first = true;
  double previousMs = 0;
  for (std::string line; std::getline(file, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) return {};
    const double ms = std::stod(m[1].str());
    const bool out = m[2].str() == "out";
    if (!first && out && previousIn) {
      const double gap = ms - previousMs;
      s.turnaroundMs += gap;
      s.turnarounds.push_back(gap);
      s.longestTurnaroundMs = std::max(s.longestTurnaroundMs, gap);
    }
    if (!first && !out && !previousIn) {
      s.roundTripMs += ms - previousMs;
      s.roundTripTimes.push_back(ms - previousMs);
      ++s.roundTrips;
    }
    previousMs = ms;
    if (first) s.firstMs = ms;
    first = false;
    s.lastMs = ms;
    if (out) {
      ++s.outReports;
      if (previousIn || s.outReports == 1) ++s.outBursts;
      previousIn = false;
    } else {
      ++s.inReports;
      if (!previousIn) {
        ++s.inBursts;
        burstStart = ms;
      }
      s.maxBurstSpreadMs = std::max(s.maxBurstSpreadMs, ms - burstStart);
      previousIn = true;
    }
  }
  s.valid = !first;
  return s;
}

struct RunResult {
  int exitCode = -1;
  double wallMs = 0;
  double cpuMs = 0;
  long maxRssKb = 0;
  std::string out;
};

RunResult RunEdition(const std::string& edition, const std::vector<std::string>& args, const std::string& workDir) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("XDG_CONFIG_HOME=" + workDir + "/config");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> store{edition};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string outFile = workDir + "/stdout.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, edition.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", edition.c_str(), std::strerror(rc));
    return result;
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
  result.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  result.maxRssKb = usage.ru_maxrss;
  std::ifstream out(outFile);
  result.out.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
  return result;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Usage() {
  std::fprintf(stderr,
               "usage: plu_bench_update [--runs N] [--latency-ms X] [--edition PATH] [--baseline PATH] [--keep DIR]\n");
}

struct Options {
  int runs = 3;
  std::string latency = "1"; // as given, for the edition's command line
  double latencyMs = 1;
  std::string edition = PLU_EDITION_EXE;
  std::string baseline; // another build of the edition, run before each measured run
  std::string keep;
};

// False (after a message) when the command line is not understood.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) {
      Usage();
      return false;
    }
    if (a == "--runs")
      o.runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--latency-ms")
      o.latency = argv[++i];
    else if (a == "--edition")
      o.edition = argv[++i];
    else if (a == "--baseline")
      o.baseline = argv[++i];
    else if (a == "--keep")
      o.keep = argv[++i];
    else {
      Usage();
      return false;
    }
  }
  o.latencyMs = std::atof(o.latency.c_str());
  if (o.latencyMs <= 0) {
    std::fprintf(stderr, "the latency must be above 0 ms\n");
    return false;
  }
  return true;
}

// The directory for transcripts and dumps: --keep, or a fresh temporary one; empty on failure.
std::string MakeWorkDir(const Options& o) {
  std::string workDir = o.keep;
  if (workDir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "plu-bench-update-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    workDir = pattern;
  }
  std::filesystem::create_directories(workDir);
  return workDir;
}

void PrintHeader(const Options& o) {
  std::printf("Full update (firmware and language table) of %s\n", o.edition.c_str());
  std::printf("handheld V1.04 -> V1.05, link latency %s ms per report and direction, %d runs\n\n", o.latency.c_str(),
              o.runs);
  std::printf(
      "Floor: the link delays every report by the latency, and the program sends a request that\n"
      "waits for a reply only after the reply to the one before, so no run can be shorter than\n"
      "  (request bursts + reply bursts) x latency,\n"
      "where a reply burst is the replies the station sends at once for one request (its\n"
      "acknowledgement and the handheld's answer) and a request burst is requests sent one after\n"
      "the other with no reply between them (a request that wants no reply and the next one):\n"
      "the reports of a burst travel side by side and count once.\n"
      "Duration: taken from the transcript, from the first report leaving the program to the last\n"
      "report reaching it (program start, window and the connection attempt's wait before the\n"
      "station is opened are outside), less the %.0f ms pause the update prescribes.\n"
      "Ratio = duration / floor; the limit is %.2f. Wall, CPU (user+system) and peak memory\n"
      "are those of the whole process (getrusage of the child).\n\n",
      kPrescribedPauseMs, kLimit);
  std::printf("%4s %6s %6s %6s %6s %9s %9s %9s %7s %9s %8s %9s\n", "run", "out", "bursts", "in", "bursts", "floor_ms",
              "span_ms", "update_ms", "ratio", "wall_ms", "cpu_ms", "rss_kB");
}

// One successful run's figures, as the summary takes their medians.
struct RunFigures {
  double ratio = 0, cpuMs = 0, rssKb = 0, updateMs = 0, floorMs = 0;
};

// The q-quantile of sorted values (0 for none).
double Quantile(const std::vector<double>& sorted, double q) {
  return sorted.empty() ? 0.0 : sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

constexpr double kStallMs = 0.5; // a gap this much beyond its share is a stall, not a steady cost

struct Split {
  long stalls = 0;
  double stallMs = 0;    // beyond `base`, summed over the stalls
  double restMeanMs = 0; // beyond `base`, averaged over the others
};

// Splits sorted gaps into those more than `threshold` beyond `base` and the rest; the
// longest one is left out when asked (it holds the prescribed pause).
Split SplitAt(const std::vector<double>& sorted, double threshold, double base, bool withoutLongest) {
  Split split;
  const std::size_t n = withoutLongest && !sorted.empty() ? sorted.size() - 1 : sorted.size();
  double rest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double beyond = sorted[i] - base;
    if (beyond > threshold) {
      ++split.stalls;
      split.stallMs += beyond;
    } else {
      rest += beyond;
    }
  }
  const std::size_t others = n - static_cast<std::size_t>(split.stalls);
  split.restMeanMs = others > 0 ? rest / static_cast<double>(others) : 0;
  return split;
}

// Where the time beyond the floor went in one run.
void PrintBreakdown(const TranscriptStats& s, double latencyMs) {
  std::vector<double> turnarounds = s.turnarounds;
  std::vector<double> roundTrips = s.roundTripTimes;
  std::sort(turnarounds.begin(), turnarounds.end());
  std::sort(roundTrips.begin(), roundTrips.end());
  std::printf(
      "     beyond the floor: program turnaround %.1f ms over %zu requests (median %.3f, 99th\n"
      "     percentile %.3f ms) without the longest gap of %.1f ms (the pause and the run's\n"
      "     preparation); round trips %.1f ms beyond 2 x latency over %ld requests (median %.3f,\n"
      "     99th percentile %.3f ms)\n",
      s.turnaroundMs - s.longestTurnaroundMs, turnarounds.size() - 1, Quantile(turnarounds, 0.5),
      Quantile(turnarounds, 0.99), s.longestTurnaroundMs,
      s.roundTripMs - 2 * latencyMs * static_cast<double>(s.roundTrips), s.roundTrips, Quantile(roundTrips, 0.5),
      Quantile(roundTrips, 0.99));
  // Steady cost per exchange or a few long stalls (a busy machine, a wait for the window)?
  const Split t = SplitAt(turnarounds, kStallMs, 0, true);
  const Split rt = SplitAt(roundTrips, kStallMs, 2 * latencyMs, false);
  std::printf(
      "     of these, gaps over %.1f ms: %ld turnarounds with %.1f ms, %ld round trips with %.1f ms;\n"
      "     the rest: %.3f ms turnaround and %.3f ms beyond 2 x latency per request on average\n",
      kStallMs, t.stalls, t.stallMs, rt.stalls, rt.stallMs, t.restMeanMs, rt.restMeanMs);
  if (s.maxBurstSpreadMs > latencyMs / 2)
    std::printf("     note: the replies of one burst arrived up to %.3f ms apart\n", s.maxBurstSpreadMs);
}

// Runs the edition once and prints its row; nothing when the run did not end on the success page.
std::optional<RunFigures> RunOnce(const Options& o, const std::string& edition, int run, const std::string& workDir) {
  const std::string transcript = workDir + "/transcript-" + std::to_string(run) + ".jsonl";
  const RunResult r = RunEdition(edition,
                                 {"--autopilot", "--latency-ms", o.latency, "--transcript", transcript,
                                  "--dump-handheld", workDir + "/handheld-" + std::to_string(run) + ".bin"},
                                 workDir);
  const TranscriptStats s = ReadTranscript(transcript);
  if (r.exitCode != 0 || !s.valid || r.out.find("page: Erfolgreich") == std::string::npos) {
    std::printf("%4d run failed (exit code %d):\n%s\n", run, r.exitCode, r.out.c_str());
    return std::nullopt;
  }
  RunFigures f;
  f.floorMs = static_cast<double>(s.outBursts + s.inBursts) * o.latencyMs;
  const double spanMs = s.lastMs - s.firstMs;
  f.updateMs = spanMs - kPrescribedPauseMs;
  f.ratio = f.updateMs / f.floorMs;
  f.cpuMs = r.cpuMs;
  f.rssKb = static_cast<double>(r.maxRssKb);
  std::printf("%4d %6ld %6ld %6ld %6ld %9.1f %9.1f %9.1f %7.3f %9.1f %8.1f %9ld\n", run, s.outReports, s.outBursts,
              s.inReports, s.inBursts, f.floorMs, spanMs, f.updateMs, f.ratio, r.wallMs, r.cpuMs, r.maxRssKb);
  PrintBreakdown(s, o.latencyMs);
  return f;
}

// Prints the medians and gives the exit code: 0 within the limit, 1 above it, 2 when a run failed.
int PrintSummary(const char* name, const std::vector<RunFigures>& runs, int failures) {
  if (runs.empty()) return 2;
  std::vector<double> ratios, cpu, rss, update, floors;
  for (const RunFigures& f : runs) {
    ratios.push_back(f.ratio);
    cpu.push_back(f.cpuMs);
    rss.push_back(f.rssKb);
    update.push_back(f.updateMs);
    floors.push_back(f.floorMs);
  }
  const double median = Median(ratios);
  std::printf("\n%s median: update %.1f ms, floor %.1f ms, ratio %.3f (limit %.2f), CPU %.1f ms, peak memory %.0f kB\n",
              name, Median(update), Median(floors), median, kLimit, Median(cpu), Median(rss));
  std::printf("%s\n", median <= kLimit ? "within the limit" : "ABOVE THE LIMIT");
  if (failures > 0) return 2;
  return median <= kLimit ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  const std::string workDir = MakeWorkDir(options);
  if (workDir.empty()) return 2;

  PrintHeader(options);
  if (!options.baseline.empty())
    std::printf("baseline (b): %s, run before each measured run (m)\n", options.baseline.c_str());
  std::vector<RunFigures> figures, baseFigures;
  int failures = 0, baseFailures = 0;
  for (int run = 1; run <= options.runs; ++run) {
    if (!options.baseline.empty()) {
      std::printf("b");
      if (std::optional<RunFigures> f = RunOnce(options, options.baseline, run, workDir))
        baseFigures.push_back(*f);
      else
        ++baseFailures;
      std::printf("m");
    }
    if (std::optional<RunFigures> f = RunOnce(options, options.edition, run, workDir))
      figures.push_back(*f);
    else
      ++failures;
  }
  if (options.keep.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(workDir, ignored);
  }
  if (!options.baseline.empty() && PrintSummary("baseline", baseFigures, baseFailures) != 2 && !figures.empty()) {
    std::vector<double> base, measured;
    for (const RunFigures& f : baseFigures) base.push_back(f.ratio);
    for (const RunFigures& f : figures) measured.push_back(f.ratio);
    std::printf("measured beyond the baseline: %+.3f x the floor (median ratios)\n", Median(measured) - Median(base));
  }
  return PrintSummary("measured", figures, failures);
}
