// What the panel adds to the receiver's accessory: the recorder and the waterfall window, with
// what their keys do (R records, W opens or closes the waterfall: gui/keymap), the settings form's
// controls for them
// (the record button, what it keeps, the waterfall's box and colours) and the tag line's word on
// the recording.
//
// Recordings go to the listener's music folder under Sonavix/ (see platform/recorder.h), named by
// their start: 2027-01-02_19-30-05-in.wav and -out.wav. The engine hands every block to both
// tools at once; each takes it only while it runs. Interface thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "audio/engine.h"
#include "display/spectrogram.h"
#include "gui/waterfall.h"
#include "platform/recorder.h"

namespace sonavix {

class paneltools final : public optionlistener {
 public:
  // Hands the engine's blocks to the tools from now on; `panel` is the waterfall's owner.
  paneltools(engine& e, QWidget* panel);
  ~paneltools();  // the blocks no longer come; a recording is stopped and closed
  paneltools(const paneltools&) = delete;
  paneltools& operator=(const paneltools&) = delete;

  // Once the settings are loaded: the form shows the folder, the waterfall opens when it was open.
  void start();

  // R (the key map's record command) and the form's button: starts or stops a recording.
  void recordkey();
  // W: opens or closes the waterfall (its box on the form follows).
  void waterfallkey();

  // The panel closes (the program ends): the waterfall closes with it but stays open in the
  // settings, for the next start.
  void panelclosing();

  // The display tick: the waterfall's new rows, the recorder's state.
  void tick(const displaysnapshot& s);

  // The tag line's text for the recorder (empty: nothing to say) and the longer words behind it.
  QString tagtext() const;
  QString tagdetail() const;
  // Whether tagtext() is a warning (the recording could not start or stopped by itself).
  bool tagwarning() const;

  const std::filesystem::path& folder() const { return folder_; }
  recorder& rec() { return recorder_; }
  spectrogram& analysis() { return spectrogram_; }
  waterfallwindow* waterfall() const { return waterfall_.get(); }

  void changed(ctl c, change what) override;

 private:
  void openwaterfall(bool open);
  void keepplace();
  void recordingstopped();
  void say(const QString& text, const QString& detail, std::chrono::seconds lasting, bool warning);

  engine& e_;
  QWidget* panel_;
  std::filesystem::path folder_;
  recorder recorder_;
  spectrogram spectrogram_;
  tappair tap_{recorder_, spectrogram_};
  std::unique_ptr<waterfallwindow> waterfall_;
  bool started_ = false;
  bool closing_ = false;
  bool recording_ = false;  // as this side last saw it
  QString message_;         // a word for a while: why the recording stopped, where it went
  QString messagedetail_;
  bool messagewarning_ = false;
  std::chrono::steady_clock::time_point messageuntil_{};
};

}  // namespace sonavix
