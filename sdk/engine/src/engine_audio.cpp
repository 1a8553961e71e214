// Audio requests: the local microphone stream on the audio object, devices, tests and levels on
// the engine's audio device manager.
#include "engine_internal.h"

using namespace qevengine;

bool OrvoMeetEngine::muteAudio() {
  orvortc::OrvoAudio* audio = getAudio();
  if (!m_meeting || !audio) return false;
  const int result = audio->muteAudio();
  ENGINE_TRACE(info, Cat(" type:", 4, ", data:{ m_number:", MeetingId(), ", m_avtype:0", ", m_operationType:0",
                         ", m_result:", result, " }"));
  return result == 0;
}

bool OrvoMeetEngine::unmuteAudio() {
  orvortc::OrvoAudio* audio = getAudio();
  if (!m_meeting || !audio) return false;
  audio->startAudio();
  const int result = audio->unmuteAudio();
  ENGINE_TRACE(info, Cat(" type:", 4, ", data:{ m_number:", MeetingId(), ", m_avtype:0", ", m_operationType:1",
                         ", m_result:", result, " }"));
  if (result != 0) reportError(result);
  return result == 0;
}

int OrvoMeetEngine::startAudioStream() { return unmuteAudio() ? 0 : kEngineUnavailable; }
int OrvoMeetEngine::stopAudioStream() { return muteAudio() ? 0 : kEngineUnavailable; }

orvortc::IAudioDeviceManager* OrvoMeetEngine::getAudioDeviceManager() const {
  orvortc::OrvoAudio* audio = getAudio();
  return audio ? audio->getAudioDeviceManager() : nullptr;
}

bool OrvoMeetEngine::muteMicrophone() {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!m_meeting || !adm) return false;
  const int result = adm->muteRecordingDevice(true);
  if (result != 0) reportError(result);
  return result == 0;
}

bool OrvoMeetEngine::unmuteMicrophone() {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!m_meeting || !adm) return false;
  const int result = adm->muteRecordingDevice(false);
  if (result != 0) reportError(result);
  return result == 0;
}

bool OrvoMeetEngine::muteSpeaker() {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!m_meeting || !adm) return false;
  return adm->mutePlayoutDevice(true) == 0;
}

bool OrvoMeetEngine::unmuteSpeaker() {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!m_meeting || !adm) return false;
  const int result = adm->mutePlayoutDevice(false);
  if (result != 0) reportError(result);
  return result == 0;
}

void OrvoMeetEngine::SetAudioAutoGain(bool on) {
  if (!m_meeting) return;
  const int result = setOption(kOptionAutoGain, on ? 1 : 2);
  ENGINE_TRACE(error, Cat(" bGain = ", on ? 1 : 0, " ret = ", result));
}

int OrvoMeetEngine::startAudioDump(const std::string& path) {
  orvortc::OrvoAudio* audio = getAudio();
  if (!m_meeting || !audio) return kEngineFailed;
  return audio->startAudioDump(path.c_str(), -1, -1);
}

int OrvoMeetEngine::stopAudioDump() {
  orvortc::OrvoAudio* audio = getAudio();
  if (!m_meeting || !audio) return kEngineFailed;
  return audio->stopAudioDump();
}

int OrvoMeetEngine::startSoundCardShare(bool microphoneOpen) {
  orvortc::OrvoAudio* audio = getAudio();
  if (!m_meeting || !audio) return kEngineFailed;
  ENGINE_TRACE(info, std::string());
  if (!microphoneOpen) {
    // The audio channel runs while the microphone stays silent.
    audio->startAudio();
    audio->muteAudio();
  }
  const int result = audio->startSoundCardShare();
  m_soundCardSharing = true;
  return result;
}

int OrvoMeetEngine::stopSoundCardShare(bool microphoneOpen) {
  orvortc::OrvoAudio* audio = getAudio();
  if (!m_meeting || !audio) return kEngineFailed;
  ENGINE_TRACE(info, std::string());
  const int result = audio->stopSoundCardShare();
  m_soundCardSharing = false;
  if (!microphoneOpen) muteAudio();
  return result;
}

void OrvoMeetEngine::getAudioRecordDevice(std::string& out) {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!m_meeting || !adm) return;
  char buf[kEngineDeviceIdBuffer] = {};
  adm->getRecordingDevice(buf);
  buf[sizeof buf - 1] = '\0';
  out = buf;
  ENGINE_TRACE(info, Cat(" type:", 125, ", data:{ m_deviceId:", out, " }"));
}

void OrvoMeetEngine::getAudioPlayoutDevice(std::string& out) {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!m_meeting || !adm) return;
  char buf[kEngineDeviceIdBuffer] = {};
  adm->getPlayoutDevice(buf);
  buf[sizeof buf - 1] = '\0';
  out = buf;
  int volume = 0;
  const int result = adm->getPlayoutVolume(&volume);
  if (result != 0)
    reportError(result);
  else if (volume == 0)
    adm->setPlayoutVolume(100);
  ENGINE_TRACE(info, Cat(" type:", 125, ", data:{ m_deviceId:", out, " }"));
}

void OrvoMeetEngine::setAudioRecordDevice(const std::string& id) {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!m_meeting || !adm) return;
  char buf[kEngineDeviceIdBuffer];
  if (!CopyToBuffer(id, buf)) {
    LOGE << "device id too long: " << id.size();
    return;
  }
  const int result = id == "default" ? adm->selectDefaultRecordingDevice() : adm->setRecordingDevice(buf);
  ENGINE_TRACE(info, Cat(" type:", 125, ", data:{ m_deviceId:", buf, ", m_result:", result, " }"));
}

void OrvoMeetEngine::setAudioPlayoutDevice(const std::string& id) {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!m_meeting || !adm) return;
  char buf[kEngineDeviceIdBuffer];
  if (!CopyToBuffer(id, buf)) {
    LOGE << "device id too long: " << id.size();
    return;
  }
  const int result = id == "default" ? adm->selectDefaultPlayoutDevice() : adm->setPlayoutDevice(buf);
  ENGINE_TRACE(info, Cat(" type:", 125, ", data:{ m_deviceId:", buf, ", m_result:", result, " }"));
}

int OrvoMeetEngine::getRecordLevel() {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!adm) return 0;
  int level = 0;
  adm->getRecordingLevel(&level);
  return level;
}

int OrvoMeetEngine::getPlayoutLevel() {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!adm) return 0;
  int level = 0;
  adm->getPlayoutLevel(&level);
  return level;
}

int OrvoMeetEngine::startRecordTest(const std::string& id) {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!adm) return kEngineUnavailable;
  char buf[kEngineDeviceIdBuffer];
  if (!CopyToBuffer(id, buf)) return kEngineUnavailable;
  return adm->startRecordingTest(buf);
}

int OrvoMeetEngine::stopRecordTest(const std::string&) {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!adm) return kEngineUnavailable;
  return adm->stopRecordingTest();
}

int OrvoMeetEngine::startPlayoutTest(const std::string& id, const std::string& soundFile) {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!m_meeting || !adm) return kEngineUnavailable;
  char idBuf[kEngineDeviceIdBuffer];
  char fileBuf[kEngineSoundFileBuffer];
  if (!CopyToBuffer(id, idBuf) || !CopyToBuffer(soundFile, fileBuf)) return kEngineUnavailable;
  return adm->startPlayoutTest(idBuf, fileBuf);
}

int OrvoMeetEngine::stopPlayoutTest(const std::string&) {
  orvortc::IAudioDeviceManager* adm = getAudioDeviceManager();
  if (!m_meeting || !adm) return kEngineUnavailable;
  return adm->stopPlayoutTest();
}
