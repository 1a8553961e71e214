// The video unit: stream tables, block routing, layout and speaker events, composition of the
// latest pictures into the canvas and the encode queue.
#include "transc/video_transcoding.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>

#include "transc/annotation_id.h"
#include "transc/layout.h"
#include "transc/transcoder_log.h"
#include "transc/video_codec.h"
#include "transc/voz_event_thread.h"
#include "transc/whiteboard_decoder.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace ktc {

namespace {

constexpr size_t kQueueLimit = 15;
constexpr int64_t kFirstPictureDuration = 90000 / 30;
// No layout places more pictures at once, so no more camera and screen streams are decoded at once
// and no more whiteboard engines are kept: a stream past them keeps its compressed blocks (a board
// its messages) and is decoded from them again when it comes into view.
constexpr size_t kLiveStreams = static_cast<size_t>(OrvoUtil::LayoutManager::maxStreams);
// The compressed blocks a stream keeps since its last key picture; past this it waits for the next.
constexpr size_t kKeptStreamBytes = size_t{4} << 20;
// The largest canvas, in 16 x 16 macroblocks: the largest picture of H.264 level 5.2 (4096 x 2304,
// 4K), the highest level that players commonly decode. A recording's header may name any size up
// to 65535 x 65535; a larger canvas would make every composed picture, and the encoder, of that
// size from a header alone. No side may pass the encoder's own bound of 16384 pixels either.
constexpr int64_t kMaxCanvasMacroblocks = 36864;
constexpr int32_t kMaxCanvasSide = 16384;

// What the NAL units of an Annex-B block hold.
struct NalKinds {
  bool slice = false;
  bool keyPicture = false;
};

NalKinds nalKinds(const std::vector<uint8_t>& payload) {
  NalKinds kinds;
  const size_t n = payload.size();
  for (size_t i = 0; i + 3 < n; ++i) {
    if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) continue;
    const int type = payload[i + 3] & 0x1f;
    if (type >= 1 && type <= 5) kinds.slice = true;
    if (type == 5) kinds.keyPicture = true;
    i += 2;
  }
  return kinds;
}

int64_t bitRateFor(int32_t width, int32_t height) {
  const int32_t side = std::min(width, height);
  if (side >= 1080) return 2800000;
  if (side >= 720) return 1800000;
  if (side >= 540) return 1500000;
  if (side >= 240) return 900000;
  return 300000;
}

struct VideoStreamInfo {
  uint64_t userId = 0;
  uint32_t streamId = 0xffffffffu;
  bool isScreen = false;
  std::unique_ptr<VideoStreamDecoder> decoder;  // none while the stream is out of view
  std::unique_ptr<FrameScaler> scaler;
  uint64_t frameCount = 0;
  SharedFrame picture;
  SharedFrame annotatedPicture;
  FrameBlender blender;  // of annotatedPicture
  VideoFrameInfo info;
  bool painted = true;
  // The blocks since the last key picture (with the parameter sets just before it), each with
  // whether it holds a slice, from which the decoder is made again; empty after an overflow until
  // the next key picture.
  std::vector<std::pair<orvortc::RecordingBlock, bool>> kept;
  size_t keptBytes = 0;
  bool keptOverflow = false;
};
using VideoStreamPtr = std::shared_ptr<VideoStreamInfo>;

struct UserStreams {
  std::vector<VideoStreamPtr> videos;
  VideoStreamPtr screen;
};

struct WhiteboardStreamInfo {
  std::string id;
  std::unique_ptr<WhiteboardDecoder> decoder;  // none while let go
  std::unique_ptr<FrameScaler> scaler;
  uint64_t frameCount = 0;
  SharedFrame frame;
  WhiteboardFrameInfo info;
  bool painted = true;
  bool renderFlag = false;  // of the last block fed
  // What the engine was told, to tell a new one: every block, and the last view size, aspect
  // ratio and mirror flag (0 and unset until told).
  std::vector<orvortc::RecordingBlock> blocks;
  int viewWidth = 0, viewHeight = 0;
  int aspectWidth = 0, aspectHeight = 0;
  bool mirrorSet = false, mirror = false;
  uint64_t lastUse = 0;
};
using WhiteboardStreamPtr = std::shared_ptr<WhiteboardStreamInfo>;

}  // namespace

struct VideoTranscoding::Impl {
  std::unordered_map<uint64_t, std::unique_ptr<UserStreams>> users;
  std::unordered_map<std::string, WhiteboardStreamPtr> whiteboards;
  uint8_t layoutMode = 0;
  std::unique_ptr<VideoStreamEncoder> encoder;
  // The pictures a pass places, pasted at its end into a canvas of the pool.
  std::vector<CanvasPool::Tile> tiles;
  CanvasPool canvases;
  bool hasLastTimestamp = false;
  int32_t lastTimestamp = 0;
  int64_t totalPts = 0;
  bool drawnThisPass = false;
  std::atomic<bool> stopping{false};
  int32_t width = 0;
  int32_t height = 0;
  std::shared_ptr<OrvoUtil::LayoutManager> layoutManager;
  std::shared_ptr<OrvoUtil::LayoutManager> subLayoutManager;
  int32_t streamCount = 0;
  VozEventThread encodeWorker;
  VozEventThread decodeWorker;
  std::mutex pendingBlocksLock;
  std::vector<orvortc::RecordingBlock> pendingBlocks;
  std::mutex frameQueueLock;
  std::vector<SharedFrame> frameQueue;
  int32_t pauseStart = 0;
  bool paused = false;
  int32_t pauseTotal = 0;
  int32_t startTimestamp = 0;
  std::vector<uint64_t> activeSpeakers;
  uint64_t mainUser = 0;
  std::condition_variable frameQueueDrained;
  PacketCallback packetCallback;
  // Durations of queued pictures by presentation time (encode worker only): the encoder's packets
  // carry none, and the container needs one for the last picture.
  std::map<int64_t, int64_t> durations;
  TestHooks hooks;
  std::vector<VideoStreamInfo*> live;  // the camera and screen streams that have a decoder
  bool replaying = false;  // kept blocks are decoded again
  VideoStreamInfo* feeding = nullptr;  // its decoder is on the stack
  size_t liveBoards = 0;  // whiteboards that have an engine
  uint64_t useClock = 0;
  WhiteboardStreamInfo* restoring = nullptr;  // its new engine renders what the old one had


  Impl() {
    encodeWorker.setStartCallback([this] { encodePendingFrames(); });
    decodeWorker.setStartCallback([this] { decodePendingBlocks(); });
  }

  std::shared_ptr<OrvoUtil::LayoutManager> inForce() const { return subLayoutManager ? subLayoutManager : layoutManager; }

  void resetState() {
    hasLastTimestamp = false;
    lastTimestamp = 0;
    pauseStart = 0;
    paused = false;
    pauseTotal = 0;
    totalPts = 0;
    drawnThisPass = false;
    stopping = false;
    streamCount = 0;
    {
      std::lock_guard<std::mutex> lock(pendingBlocksLock);
      pendingBlocks.clear();
    }
    {
      std::lock_guard<std::mutex> lock(frameQueueLock);
      frameQueue.clear();
    }
    activeSpeakers.clear();
    mainUser = 0;
  }

  bool updateLayoutManager(uint8_t mode) {
    if (mode == layoutMode && layoutManager) return true;
    const int m = mode == 1 ? 1 : (mode == 2 || mode == 3) ? 2 : 0;
    std::ostringstream text;
    text << "{\"type\": 0, \"mode\": " << m << ", \"scale\": 0, \"canvas\": {\"width\": " << width
         << ", \"height\": " << height << ", \"color\": \"#000000\"}}";
    const int32_t err = OrvoUtil::createLayoutManager(text.str(), layoutManager);
    if (err != 0) {
      TRANSC_LOG(transc::kLogError, "VideoTranscoding::updateLayoutManager, err: " << err);
      return false;
    }
    subLayoutManager.reset();
    layoutMode = mode;
    streamCount = 0;
    return true;
  }

  // --- streams ---

  // --- camera and screen streams in and out of view ---

  void makeDecoder(const VideoStreamPtr& stream) {
    stream->decoder = std::make_unique<VideoStreamDecoder>();
    const uint64_t userId = stream->userId;
    if (stream->isScreen) {
      stream->decoder->setFrameCallback([this, userId](SharedFrame&& picture, const VideoFrameInfo& info) {
        onScreenFrame(userId, std::move(picture), info);
      });
    } else {
      const uint32_t streamId = stream->streamId;
      stream->decoder->setFrameCallback([this, userId, streamId](SharedFrame&& picture, const VideoFrameInfo& info) {
        onVideoFrame(userId, streamId, std::move(picture), info);
      });
    }
    live.push_back(stream.get());
  }

  // Decodes the first `count` kept blocks again; their pictures start no pass.
  void replay(VideoStreamInfo& stream, size_t count) {
    const bool outer = replaying;
    replaying = true;
    for (size_t i = 0; i < count && stream.decoder; ++i) stream.decoder->feed(stream.kept[i].first);
    replaying = outer;
  }

  void letGo(VideoStreamInfo& stream) {
    stream.decoder.reset();
    stream.scaler = std::make_unique<FrameScaler>();
    stream.picture.reset();
    stream.annotatedPicture.reset();
    stream.blender = FrameBlender();
    stream.painted = true;
    dropLive(stream);
  }

  void dropLive(const VideoStreamInfo& stream) {
    live.erase(std::remove(live.begin(), live.end(), &stream), live.end());
  }

  // False when the block was not kept.
  static bool keep(VideoStreamInfo& stream, const orvortc::RecordingBlock& block) {
    const NalKinds kinds = nalKinds(block.payload);
    auto& kept = stream.kept;
    if (kinds.keyPicture) {
      // What came before the last slice is not needed to decode from this picture on.
      size_t from = kept.size();
      while (from > 0 && !kept[from - 1].second) --from;
      kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(from));
      stream.keptBytes = 0;
      for (const auto& k : kept) stream.keptBytes += k.first.payload.size();
      stream.keptOverflow = false;
    } else if (stream.keptOverflow && kinds.slice) {
      return false;
    }
    if (stream.keptBytes + block.payload.size() > kKeptStreamBytes) {
      kept.clear();
      stream.keptBytes = 0;
      stream.keptOverflow = true;
      return false;
    }
    kept.emplace_back(block, kinds.slice);
    stream.keptBytes += block.payload.size();
    return true;
  }

  void feedStream(const VideoStreamPtr& stream, const orvortc::RecordingBlock& block) {
    const bool kept = keep(*stream, block);
    if (!stream->decoder) {
      if (live.size() >= kLiveStreams) {
        // A stream whose decoder has given no picture yields its place to one that has blocks.
        auto empty = std::find_if(live.begin(), live.end(),
                                  [this](const VideoStreamInfo* s) { return !s->picture && s != feeding; });
        if (empty == live.end()) return;
        letGo(**empty);
      }
      makeDecoder(stream);
      // The block itself is decoded as a new one.
      replay(*stream, stream->kept.size() - (kept ? 1 : 0));
    }
    VideoStreamInfo* outer = feeding;
    feeding = stream.get();
    stream->decoder->feed(block);
    feeding = outer;
  }

  // The streams that the first places of the tile order could show keep their decoders; the
  // others let theirs go, and a stream coming into view is decoded again from its kept blocks. A
  // stream whose decoder has given no picture takes no place, so it comes last.
  void rebalance() {
    VideoStreamPtr main;
    std::vector<VideoStreamPtr> screens, cameras;
    std::vector<WhiteboardStreamPtr> boards;
    collectStreams(main, screens, cameras, boards, true);
    std::vector<VideoStreamPtr> order;
    if (main) order.push_back(main);
    order.insert(order.end(), screens.begin(), screens.end());
    order.insert(order.end(), cameras.begin(), cameras.end());
    std::stable_partition(order.begin(), order.end(),
                          [](const VideoStreamPtr& s) { return !s->decoder || s->picture; });
    for (size_t i = kLiveStreams; i < order.size(); ++i) {
      if (order[i]->decoder && order[i].get() != feeding) letGo(*order[i]);
    }
    for (size_t i = 0; i < order.size() && i < kLiveStreams && live.size() < kLiveStreams; ++i) {
      if (order[i]->decoder) continue;
      makeDecoder(order[i]);
      replay(*order[i], order[i]->kept.size());
    }
  }

  VideoStreamPtr getVideoStream(uint64_t userId, uint32_t streamId) {
    auto& user = users[userId];
    if (!user) {
      TRANSC_LOG(transc::kLogInfo, "getVideoDecoder, new user: " << userId);
      user = std::make_unique<UserStreams>();
    }
    for (const auto& stream : user->videos) {
      if (stream->streamId == streamId) return stream;
    }
    TRANSC_LOG(transc::kLogInfo, "getVideoDecoder, new video stream, userId=" << userId << ", streamId=" << streamId);
    auto stream = std::make_shared<VideoStreamInfo>();
    stream->userId = userId;
    stream->streamId = streamId;
    stream->scaler = std::make_unique<FrameScaler>();
    if (live.size() < kLiveStreams) makeDecoder(stream);
    user->videos.push_back(stream);
    return stream;
  }

  VideoStreamPtr getScreenStream(uint64_t userId) {
    auto& user = users[userId];
    if (!user) {
      TRANSC_LOG(transc::kLogInfo, "getScreenDecoder, new user: " << userId);
      user = std::make_unique<UserStreams>();
    }
    if (user->screen) return user->screen;
    TRANSC_LOG(transc::kLogInfo, "getScreenDecoder, new screen stream, userId=" << userId);
    auto stream = std::make_shared<VideoStreamInfo>();
    stream->userId = userId;
    stream->streamId = 0;
    stream->isScreen = true;
    stream->scaler = std::make_unique<FrameScaler>();
    if (live.size() < kLiveStreams) makeDecoder(stream);
    user->screen = stream;
    return stream;
  }

  // --- whiteboard engines: the most recently used ones are kept, the others let go ---

  void touch(WhiteboardStreamInfo& board) { board.lastUse = ++useClock; }

  void letGo(WhiteboardStreamInfo& board) {
    board.decoder.reset();
    board.frame.reset();
    board.scaler = std::make_unique<FrameScaler>();
    liveBoards -= 1;
  }

  void makeEngine(WhiteboardStreamInfo& board) {
    if (liveBoards >= kLiveStreams) {
      WhiteboardStreamInfo* oldest = nullptr;
      for (const auto& [id, other] : whiteboards) {
        if (other->decoder && other.get() != &board && (!oldest || other->lastUse < oldest->lastUse)) {
          oldest = other.get();
        }
      }
      if (oldest) letGo(*oldest);
    }
    board.decoder = std::make_unique<WhiteboardDecoder>(board.id);
    const std::string id = board.id;
    board.decoder->frameCallback = [this, id](SharedFrame&& frame, const WhiteboardFrameInfo& info) {
      onWhiteboardFrame(id, std::move(frame), info);
    };
    liveBoards += 1;
  }

  // A board let go gets a new engine told all the old one was, and the picture it last had.
  void restore(WhiteboardStreamInfo& board) {
    touch(board);
    if (board.decoder) return;
    makeEngine(board);
    WhiteboardDecoder& decoder = *board.decoder;
    if (board.viewWidth != 0) decoder.setViewSize(board.viewWidth, board.viewHeight);
    if (board.aspectWidth != 0) decoder.setAspectRatio(board.aspectWidth, board.aspectHeight);
    if (board.mirrorSet) decoder.setMirror(board.mirror);
    for (const auto& block : board.blocks) decoder.feedBlock(block, block.boardIdLength);
    if (board.frameCount > 0) {
      restoring = &board;
      decoder.pullFrame();
      restoring = nullptr;
    }
  }

  void setBoardViewSize(WhiteboardStreamInfo& board, int width, int height) {
    board.viewWidth = width;
    board.viewHeight = height;
    if (board.decoder) board.decoder->setViewSize(width, height);
  }

  WhiteboardStreamInfo& getWhiteboard(const std::string& id) {
    auto it = whiteboards.find(id);
    if (it == whiteboards.end()) {
      TRANSC_LOG(transc::kLogInfo, "getWhiteboardDecoder, new whiteboard: " << id);
      auto board = std::make_shared<WhiteboardStreamInfo>();
      board->id = id;
      board->scaler = std::make_unique<FrameScaler>();
      it = whiteboards.emplace(id, board).first;
    }
    // A board without an engine gets one when it is shown, or now when one is free.
    WhiteboardStreamInfo& board = *it->second;
    if (board.decoder || liveBoards < kLiveStreams) {
      restore(board);
    } else {
      touch(board);
    }
    return board;
  }

  // A stream that ends takes its last picture with it unless a pass shows it first.
  void showLastPicture(const VideoStreamInfo& stream) {
    if (!stream.painted && stream.picture && !stopping.load()) composeFrame();
  }

  void removeVideoStream(uint64_t userId, uint32_t streamId) {
    auto it = users.find(userId);
    if (it == users.end()) return;
    auto& videos = it->second->videos;
    for (const VideoStreamPtr& s : videos) {
      if (s->streamId == streamId) showLastPicture(*s);
    }
    for (const VideoStreamPtr& s : videos) {
      if (s->streamId == streamId) dropLive(*s);
    }
    videos.erase(std::remove_if(videos.begin(), videos.end(),
                                [streamId](const VideoStreamPtr& s) { return s->streamId == streamId; }),
                 videos.end());
    TRANSC_LOG(transc::kLogInfo, "removeVideoStream, userId=" << userId << ", streamId=" << streamId);
    if (videos.empty() && !it->second->screen) {
      users.erase(it);
      TRANSC_LOG(transc::kLogInfo, "removeVideoStream, remove user: " << userId);
    }
  }

  void removeScreenStream(uint64_t userId) {
    auto it = users.find(userId);
    if (it == users.end()) return;
    if (it->second->screen) showLastPicture(*it->second->screen);
    if (it->second->screen) dropLive(*it->second->screen);
    it->second->screen.reset();
    TRANSC_LOG(transc::kLogInfo, "removeScreenStream, userId: " << userId);
    if (it->second->videos.empty()) {
      users.erase(it);
      TRANSC_LOG(transc::kLogInfo, "removeScreenStream, remove user: " << userId);
    }
  }

  void removeWhiteboardStream(const std::string& id) {
    auto it = whiteboards.find(id);
    if (it != whiteboards.end() && it->second->decoder) liveBoards -= 1;
    if (whiteboards.erase(id)) TRANSC_LOG(transc::kLogInfo, "removeWhiteboardStream, remove whiteboard: " << id);
  }

  VideoStreamPtr findVideo(uint64_t userId, uint32_t streamId) {
    auto it = users.find(userId);
    if (it == users.end()) return nullptr;
    for (const auto& stream : it->second->videos) {
      if (stream->streamId == streamId) return stream;
    }
    return nullptr;
  }

  VideoStreamPtr findScreen(uint64_t userId) {
    auto it = users.find(userId);
    return it == users.end() ? nullptr : it->second->screen;
  }

  void handleBlock(const orvortc::RecordingBlock& block) {
    switch (block.type) {
      case orvortc::kBlockVideo:
        if (block.payload.empty() && block.timestamp == 0) {
          removeVideoStream(block.userId, block.streamId);
        } else {
          feedStream(getVideoStream(block.userId, block.streamId), block);
        }
        break;
      case orvortc::kBlockScreen:
        if (block.payload.empty() && block.timestamp == 0) {
          removeScreenStream(block.userId);
        } else {
          feedStream(getScreenStream(block.userId), block);
        }
        break;
      case orvortc::kBlockWhiteboard: handleWhiteboardBlock(block); break;
      default: break;
    }
  }

  void handleWhiteboardBlock(const orvortc::RecordingBlock& block) {
    // An id that does not fit the payload names nothing the payload holds.
    if (block.boardIdLength > block.payload.size()) return;
    const std::string id(reinterpret_cast<const char*>(block.payload.data()), block.boardIdLength);
    if (block.timestamp == 0) {
      removeWhiteboardStream(id);
      return;
    }
    WhiteboardStreamInfo& board = getWhiteboard(id);
    WhiteboardDecoder* decoder = board.decoder.get();  // none: the block is kept for a later engine
    uint64_t user = 0;
    int32_t stream = 0;
    SharedFrame covered;
    if (parseVideoAnnotationId(id, user, stream)) {
      auto video = findVideo(user, static_cast<uint32_t>(stream));
      if (video && video->picture) {
        covered = video->picture;
        board.mirrorSet = true;
        board.mirror = video->info.mirror;
      }
    } else if (parseShareAnnotationId(id, user)) {
      auto screen = findScreen(user);
      if (screen && screen->picture) covered = screen->picture;
    }
    if (covered) {
      setBoardViewSize(board, covered->width, covered->height);
      board.aspectWidth = covered->width;
      board.aspectHeight = covered->height;
      if (decoder) decoder->setAspectRatio(covered->width, covered->height);
      if (decoder && board.mirrorSet) decoder->setMirror(board.mirror);
    }
    if (decoder) decoder->feedBlock(block, block.boardIdLength);
    board.blocks.push_back(block);
    board.renderFlag = block.renderFlag != 0;
    if (block.renderFlag) {
      if (decoder) {
        decoder->pullFrame();
      } else {
        // Taken as a new picture, rendered once the board is shown.
        board.frame.reset();
        takeWhiteboardFrame(board, nullptr, WhiteboardFrameInfo{block.timestamp, true});
      }
    }
    if (users.empty()) composeFrame();
  }

  void takePicture(const VideoStreamPtr& stream, SharedFrame&& picture, const VideoFrameInfo& info) {
    if (!replaying && !stream->painted && stream->picture) composeFrame();
    stream->picture = std::move(picture);
    stream->info = info;
    stream->painted = false;
    stream->annotatedPicture.reset();
    stream->frameCount += 1;
  }

  void onVideoFrame(uint64_t userId, uint32_t streamId, SharedFrame&& picture, const VideoFrameInfo& info) {
    if (auto stream = findVideo(userId, streamId)) takePicture(stream, std::move(picture), info);
  }

  void onScreenFrame(uint64_t userId, SharedFrame&& picture, const VideoFrameInfo& info) {
    if (auto stream = findScreen(userId)) takePicture(stream, std::move(picture), info);
  }

  void onWhiteboardFrame(const std::string& id, SharedFrame&& frame, const WhiteboardFrameInfo& info) {
    auto it = whiteboards.find(id);
    if (it == whiteboards.end()) return;
    WhiteboardStreamInfo& board = *it->second;
    if (restoring == &board) {
      board.frame = std::move(frame);
      return;
    }
    takeWhiteboardFrame(board, std::move(frame), info);
  }

  void takeWhiteboardFrame(WhiteboardStreamInfo& board, SharedFrame&& frame, const WhiteboardFrameInfo& info) {
    const uint32_t previous = board.info.timestamp;
    board.frame = std::move(frame);
    board.info = info;
    if (previous >= info.timestamp) board.info.timestamp = previous + 1;
    board.painted = false;
    board.frameCount += 1;
  }

  // --- composition ---

  int32_t collectStreams(VideoStreamPtr& main, std::vector<VideoStreamPtr>& screens, std::vector<VideoStreamPtr>& cameras,
                         std::vector<WhiteboardStreamPtr>& boards, bool outOfViewToo = false) {
    int32_t n = 0;
    for (const auto& [userId, user] : users) {
      // Out of view a screen share decodes nothing, but it may come into view.
      if (user->screen && (user->screen->frameCount > 0 || outOfViewToo)) {
        n += 1;
        if (userId == mainUser) {
          main = user->screen;
        } else if (!main && mainUser == 0) {
          main = user->screen;
        } else {
          screens.push_back(user->screen);
        }
      }
      for (const auto& video : user->videos) {
        n += 1;
        if (!main && userId == mainUser) {
          main = video;
        } else {
          cameras.push_back(video);
        }
      }
    }
    for (const auto& [id, board] : whiteboards) {
      if (isAnnotationId(id) || !board->renderFlag) continue;
      n += 1;
      boards.push_back(board);
    }
    return n;
  }

  SharedFrame makeCanvas() {
    auto layout = inForce()->getLayout(0);
    const Colour colour{layout->color.r, layout->color.g, layout->color.b};
    SharedFrame canvas = canvases.compose(static_cast<int>(layout->canvasWidth),
                                          static_cast<int>(layout->canvasHeight), colour, tiles);
    tiles.clear();
    return canvas;
  }

  void updateStreamCount(int32_t n) {
    if (!layoutManager) {
      TRANSC_LOG(transc::kLogWarn, "No layout set, use default layout");
      layoutManager = OrvoUtil::createDefaultLayoutManager();
      subLayoutManager.reset();
      layoutMode = static_cast<uint8_t>(inForce()->getLayout(0)->mode);
    }
    if (n == streamCount) return;
    if (layoutManager->isMulti()) {
      subLayoutManager = layoutManager->getSubLayoutManager(n);
      if (!subLayoutManager) {
        TRANSC_LOG(transc::kLogError, "not find any sub layout, use default layout,  stream size: " << n);
        subLayoutManager = OrvoUtil::createDefaultLayoutManager();
      }
      subLayoutManager->setStreamCount(n);
    } else {
      layoutManager->setStreamCount(n);
    }
    streamCount = n;
  }

  static bool later(uint32_t ts, bool hasLatest, uint32_t latest) {
    return !hasLatest || static_cast<int32_t>(ts - latest) > 0;
  }

  bool pasteTile(int32_t& index, const SharedFrame& source, FrameScaler& scaler, OrvoUtil::LayoutTile& tile,
                 bool whiteboard, WhiteboardStreamInfo* board) {
    auto manager = inForce();
    if (static_cast<size_t>(index) >= manager->getLayout(0)->cells.size()) return false;
    if (!manager->getTile(index, source->width, source->height, tile)) {
      TRANSC_LOG(transc::kLogError, "Calculate video process parameters, index: " << index << ", width: "
                                        << source->width << ", height: " << source->height);
      return false;
    }
    SharedFrame scaled;
    if (whiteboard) {
      if (tile.scaledWidth != board->frame->width || tile.scaledHeight != board->frame->height) {
        setBoardViewSize(*board, tile.scaledWidth, tile.scaledHeight);
        board->decoder->pullFrame();
      }
      scaled = scaler.scale(board->frame, tile.scaledWidth, tile.scaledHeight, AV_PIX_FMT_YUV420P);
    } else {
      scaled = scaler.scale(source, tile.scaledWidth, tile.scaledHeight, source->format);
    }
    if (scaled) {
      tiles.push_back({std::move(scaled), Rect{static_cast<uint32_t>(tile.cell.x), static_cast<uint32_t>(tile.cell.y),
                                               static_cast<uint32_t>(tile.cell.width),
                                               static_cast<uint32_t>(tile.cell.height)}});
    }
    index += 1;
    drawnThisPass = true;
    return true;
  }

  void drawVideoStream(VideoStreamInfo& stream, int32_t& index, bool& hasLatest, uint32_t& latest) {
    if (stream.frameCount == 0 || !stream.picture) return;
    // A stream without a place is neither blended nor pasted: its annotation would take an engine
    // from a board that is shown, and more boards than engines in one pass would let one go and
    // tell it all its messages again on every pass.
    if (static_cast<size_t>(index) >= inForce()->getLayout(0)->cells.size()) return;
    const std::string annotationId = stream.isScreen ? makeAnnotationId(stream.userId, 0, true)
                                                     : makeAnnotationId(stream.userId, static_cast<int32_t>(stream.streamId), false);
    auto it = whiteboards.find(annotationId);
    if (it != whiteboards.end() && it->second->renderFlag) {
      WhiteboardStreamInfo& board = *it->second;
      const bool unchanged = board.painted && stream.annotatedPicture;
      if (!unchanged && board.frameCount > 0) restore(board);
      if (unchanged) {
        // Neither the picture nor the annotation changed since they were blended.
        touch(board);
      } else if (board.frameCount > 0 && board.frame) {
        SharedFrame overlay = board.scaler->scale(board.frame, stream.picture->width, stream.picture->height,
                                                  AV_PIX_FMT_YUVA420P);
        // The last blend let go first, so that the blender writes into its target again.
        stream.annotatedPicture.reset();
        SharedFrame blended;
        if (overlay && stream.blender.blend(stream.picture, overlay, blended) == 0) {
          stream.annotatedPicture = blended;
        } else {
          stream.annotatedPicture = stream.picture;
        }
        board.painted = true;
      } else {
        stream.annotatedPicture = stream.picture;
      }
    } else {
      stream.annotatedPicture.reset();
    }
    const SharedFrame source = stream.annotatedPicture ? stream.annotatedPicture : stream.picture;
    OrvoUtil::LayoutTile tile;
    if (!pasteTile(index, source, *stream.scaler, tile, false, nullptr)) return;
    stream.painted = true;
    if (later(stream.info.timestamp, hasLatest, latest)) {
      latest = stream.info.timestamp;
      hasLatest = true;
    }
  }

  void drawWhiteboardStream(WhiteboardStreamInfo& board, int32_t& index, bool& hasLatest, uint32_t& latest) {
    if (board.frameCount == 0) return;
    // Only a board that gets a place is worth its engine.
    if (static_cast<size_t>(index) >= inForce()->getLayout(0)->cells.size()) return;
    restore(board);
    if (!board.frame) return;
    OrvoUtil::LayoutTile tile;
    const SharedFrame frame = board.frame;
    if (!pasteTile(index, frame, *board.scaler, tile, true, &board)) return;
    board.painted = true;
    if (later(board.info.timestamp, hasLatest, latest)) {
      latest = board.info.timestamp;
      hasLatest = true;
    }
  }

  int32_t calcTimestampDiff(int32_t ts) {
    if (hasLastTimestamp) {
      int32_t step = static_cast<int32_t>(static_cast<uint32_t>(ts) - static_cast<uint32_t>(lastTimestamp));
      if (step <= 0) {
        TRANSC_LOG(transc::kLogInfo, "+++++ calcTimestampDiff, diff=" << step << ", ts=" << ts);
        return step == 0 ? -1 : step;
      }
      lastTimestamp = ts;
      if (pauseTotal != 0) {
        step -= pauseTotal;
        pauseTotal = 0;
        if (step <= 0) step = 1;
      }
      return step;
    }
    lastTimestamp = ts;
    hasLastTimestamp = true;
    int32_t step = static_cast<int32_t>(static_cast<uint32_t>(ts) - static_cast<uint32_t>(startTimestamp));
    if (step > 0 && pauseTotal != 0) {
      step -= pauseTotal;
      pauseTotal = 0;
      if (step < 0) step = 0;
    }
    return step;
  }

  void composeFrame() {
    rebalance();
    VideoStreamPtr main;
    std::vector<VideoStreamPtr> screens, cameras;
    std::vector<WhiteboardStreamPtr> boards;
    const int32_t n = collectStreams(main, screens, cameras, boards);
    updateStreamCount(n);
    tiles.clear();
    drawnThisPass = false;
    int32_t index = 0;
    bool hasLatest = false;
    uint32_t latest = 0;
    if (main) drawVideoStream(*main, index, hasLatest, latest);
    for (const auto& screen : screens) drawVideoStream(*screen, index, hasLatest, latest);
    for (const auto& board : boards) drawWhiteboardStream(*board, index, hasLatest, latest);
    for (const auto& camera : cameras) drawVideoStream(*camera, index, hasLatest, latest);
    if (!drawnThisPass || !encoder) {
      tiles.clear();
      return;
    }
    SharedFrame canvas = makeCanvas();
    if (!canvas) return;
    const int32_t step = calcTimestampDiff(static_cast<int32_t>(latest));
    if (step < 0) return;
    // Formed in 64 bits: a step of 6.6 hours and more overflowed 32.
    totalPts += static_cast<int64_t>(step) * 90;
    canvas->pts = totalPts;
    canvas->pkt_duration = step > 0 ? static_cast<int64_t>(step) * 90 : kFirstPictureDuration;
    std::unique_lock<std::mutex> lock(frameQueueLock);
    frameQueue.push_back(std::move(canvas));
    const size_t q = frameQueue.size();
    if (q >= kQueueLimit) {
      if (hooks.onQueueFull) hooks.onQueueFull(q);
      frameQueueDrained.wait(lock, [this] { return frameQueue.empty(); });
    }
    lock.unlock();
    if (q == 1) encodeWorker.loop().post([this] { encodePendingFrames(); });
  }

  void encodePendingFrames() {
    std::vector<SharedFrame> taken;
    {
      std::lock_guard<std::mutex> lock(frameQueueLock);
      taken.swap(frameQueue);
    }
    if (taken.size() >= kQueueLimit) frameQueueDrained.notify_all();
    for (const SharedFrame& picture : taken) {
      if (stopping.load()) break;
      if (hooks.beforeEncode) hooks.beforeEncode();
      if (stopping.load() || !encoder) break;
      durations[picture->pts] = picture->pkt_duration;
      encoder->encode(picture);
    }
  }

  void onPackets(std::vector<SharedPacket>&& packets, bool keyFrame) {
    for (SharedPacket& packet : packets) {
      auto it = durations.find(packet->pts);
      if (it != durations.end()) {
        packet->duration = it->second;
        durations.erase(durations.begin(), std::next(it));
      }
    }
    if (packetCallback) packetCallback(std::move(packets), keyFrame);
  }

  void decodePendingBlocks() {
    std::vector<orvortc::RecordingBlock> taken;
    {
      std::lock_guard<std::mutex> lock(pendingBlocksLock);
      taken.swap(pendingBlocks);
    }
    for (const auto& block : taken) {
      if (block.type == orvortc::kBlockVideo || block.type == orvortc::kBlockScreen) handleBlock(block);
    }
  }
};

VideoTranscoding::VideoTranscoding() : impl_(std::make_unique<Impl>()) {}

VideoTranscoding::~VideoTranscoding() {
  stop();
  stopWorkers();
  release();
}

bool VideoTranscoding::init(const CanvasSize& canvasSize) {
  Impl& d = *impl_;
  d.width = canvasSize.width ? canvasSize.width : 1280;
  d.height = canvasSize.height ? canvasSize.height : 720;
  // The encoder takes even sides only: an odd canvas gets one more column or row of its
  // background, so that the composed pictures need no scaling.
  if (d.width > 0 && d.width < INT32_MAX) d.width += d.width & 1;
  if (d.height > 0 && d.height < INT32_MAX) d.height += d.height & 1;
  const int64_t macroblocks = ((int64_t{d.width} + 15) / 16) * ((int64_t{d.height} + 15) / 16);
  if (macroblocks > kMaxCanvasMacroblocks || d.width > kMaxCanvasSide || d.height > kMaxCanvasSide) {
    TRANSC_LOG(transc::kLogError, "VideoTranscoding::init, canvas " << d.width << "x" << d.height
                                      << " is larger than " << kMaxCanvasMacroblocks
                                      << " macroblocks or has a side past " << kMaxCanvasSide);
    d.encoder.reset();
    return false;
  }
  const uint8_t mode = d.layoutMode;
  d.layoutManager.reset();
  if (!d.updateLayoutManager(mode)) {
    d.layoutManager = OrvoUtil::createDefaultLayoutManager();
    d.subLayoutManager.reset();
    auto layout = d.inForce()->getLayout(0);
    d.layoutMode = static_cast<uint8_t>(layout->mode);
    layout->canvasWidth = static_cast<uint32_t>(d.width);
    layout->canvasHeight = static_cast<uint32_t>(d.height);
  }
  d.encoder = std::make_unique<VideoStreamEncoder>();
  return d.encoder->init(d.width, d.height, 30, bitRateFor(d.width, d.height));
}

AVCodecContext* VideoTranscoding::getEncoderContext() {
  return impl_->encoder ? impl_->encoder->getCodecContext() : nullptr;
}

void VideoTranscoding::setStartTimestamp(int32_t ts) { impl_->startTimestamp = ts; }

bool VideoTranscoding::start(PacketCallback packetCallback) {
  Impl& d = *impl_;
  d.resetState();
  d.durations.clear();
  d.packetCallback = std::move(packetCallback);
  if (d.encoder) {
    d.encoder->setPacketCallback(
        [this](std::vector<SharedPacket>&& packets, bool key) { impl_->onPackets(std::move(packets), key); });
  }
  d.decodeWorker.start("trans-decode");
  d.encodeWorker.start("trans-encode");
  return true;
}

bool VideoTranscoding::handleBlock(const orvortc::RecordingBlock& block) {
  // Without a started worker (the output never opened) a composed picture would wait for it forever.
  if (!impl_->encodeWorker.running()) return true;
  impl_->handleBlock(block);
  return true;
}

void VideoTranscoding::onRecordingLayoutUpdated(int mode) {
  Impl& d = *impl_;
  const auto byte = static_cast<uint8_t>(mode);
  if (byte == d.layoutMode) return;
  TRANSC_LOG(transc::kLogInfo, "VideoTranscoding::onRecordingLayoutUpdated, new=" << int{byte}
                                   << ", old=" << int{d.layoutMode});
  if (!d.layoutManager) {
    d.layoutMode = byte;
  } else if (!d.updateLayoutManager(byte)) {
    return;
  }
  if (d.layoutMode == 3 && !d.activeSpeakers.empty()) d.mainUser = d.activeSpeakers.front();
}

void VideoTranscoding::onActiveSpeakersUpdated(std::vector<uint64_t>&& userIds) {
  Impl& d = *impl_;
  d.activeSpeakers = std::move(userIds);
  if (d.layoutMode == 3) d.mainUser = d.activeSpeakers.empty() ? 0 : d.activeSpeakers.front();
}

void VideoTranscoding::onSpeakerUpdated(uint64_t userId) {
  if (impl_->layoutMode != 3) impl_->mainUser = userId;
}

void VideoTranscoding::onPaused(int32_t ts) {
  Impl& d = *impl_;
  // A second pause keeps the first start, so the resume takes off the whole pause.
  if (!d.paused) {
    d.pauseStart = ts;
    d.paused = true;
  }
  d.composeFrame();
}

void VideoTranscoding::onResumed(int32_t ts) {
  Impl& d = *impl_;
  // Only a pause in force has a length; a lone resume would add its whole time stamp.
  if (!d.paused) return;
  d.pauseTotal += static_cast<int32_t>(static_cast<uint32_t>(ts) - static_cast<uint32_t>(d.pauseStart));
  d.pauseStart = 0;
  d.paused = false;
}

void VideoTranscoding::flush(std::function<void()> done) {
  Impl& d = *impl_;
  // Without a started worker (the output never opened) the task would wait for a later job.
  if (!d.encodeWorker.running()) {
    if (done) done();
    return;
  }
  // A pass runs only when a picture is replaced: the last pictures of the streams that are still
  // open wait for one, and without it the video ends a picture before the audio.
  for (const auto& [userId, user] : d.users) {
    if (user->screen && !user->screen->painted && user->screen->picture) {
      d.showLastPicture(*user->screen);
      break;
    }
    bool shown = false;
    for (const auto& video : user->videos) {
      if (!video->painted && video->picture) {
        d.showLastPicture(*video);
        shown = true;
        break;
      }
    }
    if (shown) break;
  }
  d.encodeWorker.loop().post([this, done = std::move(done)] {
    if (impl_->encoder) impl_->encoder->encode(nullptr);
    if (done) done();
  });
}

void VideoTranscoding::stop() {
  impl_->stopping = true;
  impl_->frameQueueDrained.notify_all();
}

void VideoTranscoding::stopWorkers() {
  impl_->decodeWorker.stop();
  impl_->encodeWorker.stop();
}

void VideoTranscoding::release() {
  Impl& d = *impl_;
  d.whiteboards.clear();
  d.users.clear();
  d.live.clear();
  d.liveBoards = 0;
  d.encoder.reset();
  d.tiles.clear();
  d.canvases.clear();
  d.packetCallback = nullptr;
  d.resetState();
}

void VideoTranscoding::setTestHooks(TestHooks hooks) { impl_->hooks = std::move(hooks); }

VideoTranscoding::LiveCounts VideoTranscoding::liveCounts() const {
  LiveCounts counts;
  for (const auto& [userId, user] : impl_->users) {
    if (user->screen && user->screen->decoder) counts.streamDecoders += 1;
    for (const auto& video : user->videos) {
      if (video->decoder) counts.streamDecoders += 1;
    }
  }
  for (const auto& [id, board] : impl_->whiteboards) {
    if (board->decoder) counts.whiteboardDecoders += 1;
  }
  return counts;
}

}  // namespace ktc
