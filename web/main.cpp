// The browser edition's program: the wizard's core on the program's own thread (a web worker;
// the page's main thread only draws and talks WebHID), against the stations the page was granted
// through WebHID, or with "--virtual" against the virtual station and handheld compiled in.
// The page's script passes the URL's parameters as the command line ("?virtual&autopilot"
// becomes "--virtual --autopilot"); the virtual edition's switches are the same as on the
// desktop. With --autopilot the run ends with one line on the console:
//   PL_Update: page "<caption of the last page>" exit <status>
// preceded, in the virtual edition, by the desktop virtual edition's "handheld: ..." line.
#include <emscripten.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/WizardAutopilot.h"
#include "app/core/WizardDesign.h"
#include "app/virtual/EditionOptions.h"
#include "app/virtual/EndReport.h"
#include "firmware/Random.h"
#include "i18n/SystemLanguage.h"
#include "sim/Scenario.h"
#include "sim/TranscriptWriter.h"
#include "usb/virtual/BusTimeClock.h"
#include "usb/virtual/VirtualHid.h"
#include "usb/web/WebHid.h"
#include "web/TappedPlatform.h"
#include "web/WebPage.h"

namespace {

using plu::web::WebPage;
using plu::web::WebUiThread;

// Where the run's transcript is kept in the module's file system until the page saves it.
constexpr const char* kTranscriptFile = "/transcript.jsonl";

// The page that the script's calls reach; null before it exists and after it closed.
std::atomic<WebPage*> gPage{nullptr};

// The program's thread: lives as long as the module, so the script's calls can always post.
WebUiThread& Ui() {
  static WebUiThread* ui = new WebUiThread();
  return *ui;
}

struct Arguments {
  bool isVirtual = false;
  plu::edition::EditionOptions options;
  plu::sim::Scenario scenario;
};

bool Parse(std::vector<std::string> args, Arguments& parsed, std::string& error) {
  auto virtualSwitch = std::find(args.begin(), args.end(), "--virtual");
  parsed.isVirtual = virtualSwitch != args.end();
  if (parsed.isVirtual) args.erase(virtualSwitch);
  if (!plu::edition::ParseEditionOptions(args, parsed.options, error)) return false;
  if (parsed.isVirtual && !plu::sim::Scenario::Parse(args, parsed.scenario, error)) return false;
  if (!args.empty()) {
    error = "unknown argument: " + args.front();
    return false;
  }
  return true;
}

void PrintEnd(const std::string& caption, int status) {
  std::cout << "PL_Update: page \"" << caption << "\" exit " << status << std::endl;
}

// The autopilot's hands on the page.
class PageDriver final : public plu::AutopilotDriver {
public:
  explicit PageDriver(WebPage& page) : fPage(page) {}
  void SetOptions(bool sameVersion, bool firmwareOnly) override { fPage.SetOptions(sameVersion, firmwareOnly); }
  void Click(plu::WizardButton button) override { fPage.Click(button); }
  void Later(std::function<void()> fn) override { fPage.Ui().Post(std::move(fn)); }

private:
  WebPage& fPage;
};

struct PageEnd {
  int Status = 0;
  std::string Caption; // of the page shown last
};

// Runs the page until the wizard is closed (or the autopilot finds it broken).
PageEnd RunPage(plu::HidPlatform& platform, const Arguments& arguments) {
  WebUiThread& ui = Ui();
  WebPage page(platform, ui, arguments.isVirtual ? plu::WizardText(plu::TextId::VirtualCaptionSuffix) : std::string());
  bool broken = false;
  PageDriver driver(page);
  std::ostringstream pilotLines; // the desktop autopilot's page lines; the page prints one line
  std::unique_ptr<plu::WizardAutopilot> autopilot;
  if (arguments.options.autopilot) {
    autopilot =
        std::make_unique<plu::WizardAutopilot>(page.Wizard(), driver, arguments.options.sameVersion,
                                               arguments.options.firmwareOnly, pilotLines, [&broken, &ui](int code) {
                                                 if (code != plu::WizardAutopilot::kBroken || broken) return;
                                                 broken = true;
                                                 ui.Quit();
                                               });
  }
  page.OnChanged = [&](const plu::WizardState& state, const plu::WizardChange& change) {
    if (autopilot) autopilot->Changed(state, change);
  };
  page.OnClosed = [&ui] { ui.Quit(); };
  page.Show();
  if (!arguments.options.languages.empty()) page.ChooseLanguageSet(arguments.options.languages);
  if (!autopilot) page.SetOptions(arguments.options.sameVersion, arguments.options.firmwareOnly);
  gPage.store(&page);
  if (autopilot) autopilot->Start();
  ui.Run();
  gPage.store(nullptr);
  PageEnd end;
  end.Status = broken ? plu::kExitUsage : page.Wizard().ExitStatus();
  end.Caption = plu::WizardText(plu::design::PageOf(page.Wizard().State().Page).Caption);
  return end;
}

// Posts `fn(page)` to the program's thread, if the page is there.
template <class F> void ToPage(F fn) {
  WebPage* page = gPage.load();
  if (page == nullptr) return;
  Ui().Post([fn = std::move(fn)] {
    if (WebPage* now = gPage.load()) fn(*now);
  });
}

plu::sim::TranscriptWriter* gTranscript = nullptr;

} // namespace

int main(int argc, char** argv) {
  const auto start = plu::sim::TranscriptWriter::Clock::now();
  Arguments arguments;
  std::string error;
  if (!Parse(std::vector<std::string>(argv + 1, argv + argc), arguments, error)) {
    std::cerr << "PL_Update: " << error << '\n';
    PrintEnd(std::string(), plu::kExitUsage);
    return plu::kExitUsage;
  }
  plu::ChooseProgramLanguage(arguments.options.language);
  // The program's one random generator is seeded now, at start.
  plu::Random();

  // Kept to the module's end: the page may save it after the run.
  static plu::sim::TranscriptWriter transcript(start);
  transcript.Open(kTranscriptFile, error);
  gTranscript = &transcript;
  plu::vhid::Bus bus;
  // In the virtual edition the station's waits follow the bus's time, as on the desktop: a busy
  // machine cannot make it look silent.
  std::optional<plu::BusTimeScope> busTime;
  if (arguments.isVirtual) busTime.emplace(bus);
  std::unique_ptr<plu::sim::VirtualSetup> setup;
  std::unique_ptr<plu::HidPlatform> platform;
  if (arguments.isVirtual) {
    bus.SetTap([](const std::string&, bool out, std::span<const uint8_t> report) { transcript.Record(out, report); });
    setup = std::make_unique<plu::sim::VirtualSetup>(arguments.scenario, bus);
    platform = plu::vhid::MakeVirtualHidPlatform(bus);
  } else {
    platform = plu::web::MakeTappedPlatform(
        plu::MakeWebHidPlatform(), [](bool out, std::span<const uint8_t> report) { transcript.Record(out, report); });
  }

  const PageEnd end = RunPage(*platform, arguments);
  platform.reset();
  if (setup) {
    plu::edition::EndReport report(arguments.options, *setup);
    report.Write();
  }
  if (arguments.options.autopilot) PrintEnd(end.Caption, end.Status);
  transcript.Flush();
  return end.Status;
}

// The page's script reports what the user does; each call comes on the browser's main thread
// and is handed to the program's thread.
extern "C" {

EMSCRIPTEN_KEEPALIVE void plu_page_press(int button) {
  if (button < 0 || button >= plu::kWizardButtonCount) return;
  ToPage([button](WebPage& page) { page.Click(static_cast<plu::WizardButton>(button)); });
}

EMSCRIPTEN_KEEPALIVE void plu_page_key(int escape, int focused) {
  ToPage([escape, focused](WebPage& page) { page.Key(escape != 0, focused); });
}

EMSCRIPTEN_KEEPALIVE void plu_page_options(int sameVersion, int firmwareOnly) {
  ToPage([sameVersion, firmwareOnly](WebPage& page) { page.SetOptions(sameVersion != 0, firmwareOnly != 0); });
}

EMSCRIPTEN_KEEPALIVE void plu_page_language_set(const char* name) {
  ToPage([name = std::string(name ? name : "")](WebPage& page) { page.ChooseLanguageSet(name); });
}

// Writes the transcript out to its file, then tells the script it can read it.
EMSCRIPTEN_KEEPALIVE void plu_page_transcript() {
  auto flush = [] {
    if (gTranscript) gTranscript->Flush();
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({ Module.pluView.transcriptReady(UTF8ToString($0)); }, kTranscriptFile);
    // clang-format on
  };
  // After the run the program's thread takes no more work: the main thread writes it out itself.
  if (gPage.load() == nullptr)
    flush();
  else
    Ui().Post(flush);
}

} // extern "C"
