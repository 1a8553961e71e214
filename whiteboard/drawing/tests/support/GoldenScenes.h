// Scenes of the golden pictures: records drawn by the real canvas on a surfaceless context, and the
// same geometry drawn independently by cairo (the check a golden passes before it is written).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quira/QzShapeInfo.h"

namespace quira::test {

class GlTestContext;

// A picture the scene's image manager holds under `url`: quadrants red, green, blue, yellow.
struct GoldenPicture {
  std::string url;
  int width = 0, height = 0;
};

struct GoldenScene {
  std::string name;
  int width = 256, height = 256;
  std::vector<std::pair<shapeId, QzShapeInfo>> records;  // in draw order
  std::vector<GoldenPicture> pictures;
};

// RGBA rows of a golden picture.
std::vector<std::uint8_t> quadrantPixels(int width, int height);

std::vector<GoldenScene> goldenScenes();
const GoldenScene* findGoldenScene(const std::string& name);

// RGBA rows, top first, on the canvas's default clear colour (white, alpha 0).
std::vector<std::uint8_t> renderWithCanvas(const GoldenScene& scene, GlTestContext& gl);
std::vector<std::uint8_t> renderWithCairo(const GoldenScene& scene);

struct ImageDiff {
  std::size_t pixels = 0;
  std::size_t over8 = 0;   // pixels with a channel off by more than 8
  std::size_t over64 = 0;  // pixels with a channel off by more than 64
  int maxDiff = 0;
};
ImageDiff compareImages(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
// The same, split into pixels on anti-aliased edges of `reference` (within two pixels of a change)
// and the rest.
std::pair<ImageDiff, ImageDiff> compareOffEdges(const std::vector<std::uint8_t>& reference,
                                                const std::vector<std::uint8_t>& other, int width, int height);
// The golden rule: every channel within 8, except at most 0.5 % of pixels (edges) within 64.
bool withinGoldenTolerance(const ImageDiff& d);

bool readPng(const std::string& path, std::vector<std::uint8_t>& rgba, int& width, int& height);
bool writePng(const std::string& path, const std::vector<std::uint8_t>& rgba, int width, int height);

}  // namespace quira::test
