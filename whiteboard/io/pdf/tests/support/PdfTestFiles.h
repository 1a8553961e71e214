// Small PDFs with known pages for the document tests: each page may carry one black rectangle
// (in points from the page's lower-left corner, as PDF draws) and a /Rotate.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pdftest {

struct Page {
  float width;
  float height;
  // Black rectangle x, y, w, h in PDF units; w == 0 draws nothing.
  float rx = 0, ry = 0, rw = 0, rh = 0;
  int rotate = 0;
};

// Writes a PDF 1.4 file with a correct cross-reference table.
inline void writePdf(const std::string& path, const std::vector<Page>& pages) {
  std::vector<std::string> objects;
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Page& p = pages[i];
    std::ostringstream page;
    page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << p.width << " " << p.height << "] /Contents "
         << 4 + 2 * i << " 0 R";
    if (p.rotate) page << " /Rotate " << p.rotate;
    page << " >>";
    objects.push_back(page.str());
    std::ostringstream content;
    if (p.rw > 0) content << "0 0 0 rg " << p.rx << " " << p.ry << " " << p.rw << " " << p.rh << " re f\n";
    std::string c = content.str();
    objects.push_back("<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "endstream");
  }
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << out;
}

// An RGB image read from a binary PPM (what pdftoppm writes by default).
struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // rows top first, 3 bytes a pixel
  const unsigned char* at(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

inline bool readPpm(const std::string& path, Rgb& img) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> img.width >> img.height >> maxval;
  if (magic != "P6" || maxval != 255 || img.width <= 0 || img.height <= 0) return false;
  in.get();
  img.pixels.resize(static_cast<std::size_t>(img.width) * img.height * 3);
  in.read(reinterpret_cast<char*>(img.pixels.data()), static_cast<std::streamsize>(img.pixels.size()));
  return static_cast<bool>(in);
}

// pdftoppm's rendering of one page scaled to w x h, or false when it cannot run.
inline bool referencePage(const std::string& pdf, int page, int w, int h, const std::string& outPrefix, Rgb& img) {
  std::string cmd = "pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile" +
                    " -scale-to-x " + std::to_string(w) + " -scale-to-y " + std::to_string(h) + " '" + pdf + "' '" +
                    outPrefix + "'";
  if (std::system(cmd.c_str()) != 0) return false;
  return readPpm(outPrefix + ".ppm", img);
}

}  // namespace pdftest
