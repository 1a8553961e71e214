// The URL record, the heads and the message parser, without a network.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "rthttphead.h"
#include "rthttpparser.h"
#include "rthttpurl.h"
#include "rttesthelpers.h"

TEST(HttpUrl, ParseTable) {
  struct Case {
    const char* text;
    bool ok;
    const char* scheme;
    const char* host;
    uint16_t port;
    const char* path;
    const char* rebuilt;
  };
  const Case cases[] = {
      {"  HTTP://Host/Index.html", true, "http", "Host", 80, "/Index.html", "http://Host/Index.html"},
      {"https://h", true, "https", "h", 443, "/", "https://h/"},
      {"http://h:8080", true, "http", "h", 8080, "/", "http://h:8080/"},
      {"http://h:0/x", true, "http", "h", 80, "/x", "http://h/x"},
      {"http://h:abc/x", true, "http", "h", 80, "/x", "http://h/x"},
      {"http://h:65616/", true, "http", "h", 80, "/", "http://h/"},
      {"http://h?x=1", true, "http", "h?x=1", 80, "/", "http://h?x=1/"},
      {"http://[::1]:8080/", true, "http", "[", 80, "/", "http://[/"},
      {"http://user:pw@h/", true, "http", "user", 80, "/", "http://user/"},
      {"http://", false, "", "", 0, "", ""},
      {"http:///x", false, "", "", 0, "", ""},
      {"ftp://h/", false, "", "", 0, "", ""},
      {"host/x", false, "", "", 0, "", ""},
      {"   ", false, "", "", 0, "", ""},
      {"file://C:/dir/a.pac", true, "file", "", 0, "C:\\dir\\a.pac", nullptr},
      {"file:///C:/x/a.pac", true, "file", "", 0, "C:\\x\\a.pac", nullptr},
      {"file://srv/x/a.pac", true, "file", "", 0, "x\\a.pac", nullptr},
      {"file:////srv/share/a.pac", true, "file", "", 0, "\\\\srv\\share\\a.pac", nullptr},
      {"file://a.pac", true, "file", "", 0, "a.pac", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CRtHttpUrl url;
    ASSERT_EQ(c.ok, url.Parse(c.text));
    if (!c.ok) continue;
    EXPECT_EQ(c.scheme, url.GetScheme());
    EXPECT_EQ(c.host, url.GetHostName());
    EXPECT_EQ(c.port, url.GetPort());
    EXPECT_EQ(c.path, url.GetPath());
    if (c.rebuilt) {
      EXPECT_EQ(c.rebuilt, url.GetUrlText());
    }
  }
}

TEST(HttpUrl, HostAndPortAndEscaping) {
  CRtHttpUrl url;
  ASSERT_TRUE(url.Parse("http://h/p?q=1"));
  EXPECT_EQ("h", url.GetHostAndPort(false));
  EXPECT_EQ("h:80", url.GetHostAndPort(true));
  EXPECT_EQ("http://h/p?q=1", url.GetUrlText());
  url.SetPort(8080);
  EXPECT_EQ("http://h:8080/p?q=1", url.GetUrlText()) << "a setter clears the cached text";
  url.SetPort(0);
  EXPECT_EQ(80, url.GetPort());

  EXPECT_EQ("a+b%2Fc%7E%E9", CRtHttpUrl::Escape(std::string("a b/c~\xE9")));
  EXPECT_EQ("AZaz09-._", CRtHttpUrl::Escape("AZaz09-._"));
  char buf[16] = "a+b%2fc%7";
  EXPECT_EQ(7, CRtHttpUrl::Unescape(buf, 9));
  EXPECT_STREQ("a b/c%7", buf);
  char bad[16] = "%zz%4";
  EXPECT_EQ(5, CRtHttpUrl::Unescape(bad, 5));
  EXPECT_STREQ("%zz%4", bad);
}

TEST(HttpHead, AtomsAndHeaderValues) {
  const char* a = nullptr;
  CRtHttpAtomList::Instance()->ResolveString(a, " content-length ", false);
  EXPECT_EQ(CRtHttpAtomList::Content_Length, a);
  CRtHttpAtomList::Instance()->ResolveString(a, "X-Never-Seen-Here", false);
  EXPECT_EQ(nullptr, a);
  const char* made = nullptr;
  CRtHttpAtomList::Instance()->ResolveString(made, "X-Made-Here", true);
  ASSERT_NE(nullptr, made);
  EXPECT_STREQ("X-Made-Here", made);
  CRtHttpAtomList::Instance()->ResolveString(a, "x-made-HERE", false);
  EXPECT_EQ(made, a);

  CRtHttpRequestHead h;
  h.SetHeader(CRtHttpAtomList::Host, "a");
  h.SetHeader(CRtHttpAtomList::Host, "b");
  h.SetHeader(CRtHttpAtomList::Accept, "a");
  h.SetHeader(CRtHttpAtomList::Accept, "b");
  h.SetHeader(CRtHttpAtomList::Set_Cookie, "x=1");
  h.SetHeader(CRtHttpAtomList::Set_Cookie, "y=2");
  std::string v;
  ASSERT_TRUE(h.GetHeader(CRtHttpAtomList::Host, v));
  EXPECT_EQ("b", v);
  ASSERT_TRUE(h.GetHeader(CRtHttpAtomList::Accept, v));
  EXPECT_EQ("a, b", v);
  ASSERT_TRUE(h.GetHeader(CRtHttpAtomList::Set_Cookie, v));
  EXPECT_EQ("x=1\ny=2", v);
  h.SetHeader(CRtHttpAtomList::Accept, "");
  EXPECT_FALSE(h.HasHeader(CRtHttpAtomList::Accept)) << "an empty value removes the header";

  // Received names that are not predefined stay with the head. The list keeps every name made for
  // the life of the process: each pass of the case takes a name of its own.
  static int s_pass = 0;
  const std::string name = "X-Only-Received-" + std::to_string(++s_pass);
  CRtHttpResponseHead r;
  ASSERT_TRUE(r.ParseLine("HTTP/1.1 200 OK\r\n"));
  for (const std::string& line : {name + ":1\r\n", name + " 2\r\n", name + "=3\r\n", std::string(":x\r\n"),
                                 std::string("noseparator\r\n")})
    ASSERT_TRUE(r.ParseLine(line)) << line;
  CRtHttpAtomList::Instance()->ResolveString(a, name.c_str(), false);
  EXPECT_EQ(nullptr, a);
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  CRtHttpAtomList::Instance()->ResolveString(a, lower.c_str(), true);
  ASSERT_TRUE(r.GetHeader(a, v));
  EXPECT_EQ("1, 2, 3", v);
}

// Connection-style values: a token is one comma-separated item, whatever its case and spaces.
TEST(HttpHead, ListsTokenOfReceivedValues) {
  struct Case {
    std::vector<const char*> lines;
    bool close;
  } cases[] = {
      {{"Connection: close\r\n"}, true},
      {{"Connection: Keep-Alive, CLOSE \r\n"}, true},
      {{"Connection: keep-alive\r\n", "Connection:  close\r\n"}, true},
      {{"Connection: closed, enclose\r\n"}, false},
      {{"Connection: ,\r\n"}, false},
      {{"X-Connection: close\r\n"}, false},
  };
  for (const auto& c : cases) {
    CRtHttpResponseHead r;
    ASSERT_TRUE(r.ParseLine("HTTP/1.1 407 Proxy Authentication Required\r\n"));
    for (const char* line : c.lines) ASSERT_TRUE(r.ParseLine(line)) << line;
    EXPECT_EQ(c.close, r.ListsToken(CRtHttpAtomList::Connection, "close")) << c.lines.back();
  }
}

TEST(HttpHead, FirstLineTable) {
  struct ReqCase {
    const char* line;
    bool ok;
    const char* method;
    int version;
  };
  const ReqCase reqs[] = {
      {"get /x http/1.0", true, "GET", 10},      {"GET /x HTTP/1.1", true, "GET", 11},
      {"FOO /x HTTP/1.1", true, "FOO", 11},      {"GET /x HTTP/1.1 ", false, nullptr, 0},
      {"GET /x", false, nullptr, 0},             {"FOO", false, nullptr, 0},
      {"GET  HTTP/1.1", false, nullptr, 0},      {"GET /x HTTP/2.0", false, nullptr, 0},
  };
  for (const auto& c : reqs) {
    SCOPED_TRACE(c.line);
    CRtHttpRequestHead h;
    EXPECT_EQ(c.ok, h.ParseFirstLine_t(c.line));
    if (c.ok) {
      EXPECT_STREQ(c.method, h.GetMethod());
      EXPECT_EQ(c.version, h.m_nVersion);
      EXPECT_EQ("/x", h.m_strPath);
    }
  }
  struct RespCase {
    const char* line;
    bool ok;
    int version;
    int status;
    const char* reason;
  };
  const RespCase resps[] = {
      {"HTTP/1.1 404", true, 11, 404, ""},           {"http/1.0 200 Fine", true, 10, 200, "Fine"},
      {"HTTP/1.1 200 Very Fine", true, 11, 200, "Very Fine"},
      {"HTTP/2 200", false, 0, 0, nullptr},          {"ICY 200 OK", false, 0, 0, nullptr},
      {"HTTP", true, 10, 0, ""},                     {"HTTP/1.1", true, 11, 0, ""},
  };
  for (const auto& c : resps) {
    SCOPED_TRACE(c.line);
    CRtHttpResponseHead h;
    EXPECT_EQ(c.ok, h.ParseFirstLine_t(c.line));
    if (c.ok) {
      EXPECT_EQ(c.version, h.m_nVersion);
      EXPECT_EQ(c.status, h.m_nStatus);
      EXPECT_EQ(c.reason, h.m_strReason);
    }
  }
}

TEST(HttpHead, LinesLimitsAndHeadText) {
  LogCapture log;
  CRtHttpRequestHead h;
  EXPECT_FALSE(h.ParseLine("Host: h\n"));
  EXPECT_EQ(1, log.Count("CRtHttpHeaderArray::ParseLine, not a line. aLine="));
  EXPECT_FALSE(h.ParseLine("\r\n"));
  EXPECT_EQ(1, log.Count("CRtHttpHeaderArray::ParseLine, no first line!"));

  struct Post {
    const char* length;
    bool ok;
  };
  for (const Post& p : {Post{"2097152", true}, Post{"2097153", false}}) {
    CRtHttpRequestHead post;
    ASSERT_TRUE(post.ParseLine("POST /u HTTP/1.1\r\n"));
    ASSERT_TRUE(post.ParseLine(std::string("Content-Length: ") + p.length + "\r\n"));
    EXPECT_EQ(p.ok, post.ParseLine("\r\n")) << p.length;
  }

  CRtHttpRequestHead req;
  req.SetMethod(CRtHttpAtomList::Get);
  req.m_strPath = "/a";
  req.m_nVersion = 11;
  req.SetHeader(CRtHttpAtomList::Host, "h");
  req.SetHeader(CRtHttpAtomList::Accept, "*/*");
  EXPECT_EQ("GET /a HTTP/1.1\r\nHost: h\r\nAccept: */*\r\n", req.GetHeadText());
  CRtHttpResponseHead resp;
  resp.m_nVersion = 11;
  resp.m_nStatus = 200;
  resp.m_strReason = "OK";
  resp.SetHeader(CRtHttpAtomList::Content_Length, "0");
  EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", resp.GetHeadText());
  resp.m_nStatus = 204;
  resp.SetHeader(CRtHttpAtomList::Content_Length, "10");
  EXPECT_EQ(0, resp.GetContentLength());

  CRtHttpResponseHead many;
  ASSERT_TRUE(many.ParseLine("HTTP/1.1 200 OK\r\n"));
  bool ok = true;
  for (int i = 0; i < 201 && ok; ++i) ok = many.ParseLine("X-N: 1\r\n");
  EXPECT_FALSE(ok) << "more than 200 header lines are refused";
}

namespace {
// Drives a response parser the way the client channel does, recording every complete message.
struct ParserDriver {
  struct Sink {
    bool reset = false;
    void OnParserFinished() { reset = true; }
  };
  CRtHttpResponseHead head;
  Sink sink;
  CRtHttpParserT<CRtHttpResponseHead, Sink> parser{head, &sink};
  std::vector<std::string> messages;  // "status:body"
  int error = 0;

  void Record() {
    CRtMessageBlock* body = nullptr;
    ASSERT_EQ(0, parser.GetContent(body));
    std::string text = body ? body->FlattenChainedToString() : std::string();
    if (body) body->DestroyChained();
    messages.push_back(std::to_string(head.m_nStatus) + ":" + text);
  }
  void Feed(const std::string& aBytes) {
    if (error) return;
    CRtMessageBlock mb(static_cast<uint32_t>(aBytes.size()), aBytes.data(), CRtMessageBlock::DONT_DELETE,
                       static_cast<uint32_t>(aBytes.size()));
    while (true) {
      if (sink.reset) {
        sink.reset = false;
        parser.Reset();
      }
      if (!head.HaveAllHeaders()) {
        int rv = parser.ParseHead(mb);
        if (rv) {
          error = rv;
          return;
        }
        if (!head.HaveAllHeaders()) return;
      }
      int rv = parser.HandleContent(mb);
      if (rv == RT_ERROR_PARTIAL_DATA) return;
      if (rv) {
        error = rv;
        return;
      }
      Record();
      if (!mb.GetChainedLength()) return;
    }
  }
  void Close() {
    if (!error && parser.FinishAtClose()) Record();
  }
  std::string Result() const {
    std::string s;
    for (const auto& m : messages) s += "[" + m + "]";
    return s + (error ? "error=" + std::to_string(error) : "");
  }
};

std::string RunWhole(const std::string& aStream) {
  ParserDriver d;
  d.Feed(aStream);
  d.Close();
  return d.Result();
}
}  // namespace

TEST(HttpParser, StreamsGiveTheSameResultHoweverTheyAreCut) {
  const std::string bigHead = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n";
  struct Case {
    const char* name;
    std::string stream;
    std::string result;
  };
  const Case cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "[200:hello]"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "[200:hello]"},
      {"chunk extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\n\r\n",
       "[200:hello]"},
      {"two-digit size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
       "[200:abcdefghijklmnopqrstuvwxyz]"},
      {"trailers", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nExpires: 0\r\n\r\n",
       "[200:abc]"},
      {"chunked last of codings", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nzz\r\n0\r\n\r\n",
       "[200:zz]"},
      {"304 with a length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 100\r\n\r\n", "[304:]"},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", "[204:]"},
      {"close-delimited", "HTTP/1.1 200 OK\r\n\r\nabc\r\ndef", "[200:abc\r\ndef]"},
      {"coding to the close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxyz", "[200:xyz]"},
      {"pipelined", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naHTTP/1.1 404 Nope\r\nContent-Length: 2\r\n\r\nbc"
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nd\r\n0\r\n\r\n",
       "[200:a][404:bc][200:d]"},
      {"same two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", "[200:ok]"},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", "error=10001"},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", "error=10001"},
      {"over-range length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", "error=10001"},
      {"bare line feed", "HTTP/1.1 200 OK\nContent-Length: 0\r\n\r\n", "error=10001"},
      {"bad version", "HTTP/2 200 OK\r\n\r\n", "error=10001"},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "error=10001"},
      {"empty chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", "error=10001"},
      {"long chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00000000000000001\r\n", "error=10001"},
      {"no CR after data", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\naX\r\n", "error=10001"},
      {"oversized head", bigHead, "error=10001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, RunWhole(c.stream));
    if (c.stream.size() > 4096) continue;  // the byte-by-byte runs of the big head add nothing
    for (size_t cut = 1; cut < c.stream.size(); ++cut) {
      ParserDriver d;
      d.Feed(c.stream.substr(0, cut));
      d.Feed(c.stream.substr(cut));
      d.Close();
      ASSERT_EQ(c.result, d.Result()) << "cut at " << cut;
    }
    ParserDriver d;
    for (char ch : c.stream) d.Feed(std::string(1, ch));
    d.Close();
    EXPECT_EQ(c.result, d.Result()) << "byte by byte";
  }
}

// An owner's bound on the body ends a longer one with RT_ERROR_TOO_LARGE whatever its framing
// and however the stream is cut; a body of the bound, and bodies a status rules out, complete.
TEST(HttpParser, ABoundedBodyEndsPastItsBound) {
  struct Case {
    const char* name;
    int64_t max;
    std::string stream;
    std::string result;
  };
  const std::string tooLarge = "error=" + std::to_string(RT_ERROR_TOO_LARGE);
  const Case cases[] = {
      {"length at the bound", 5, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "[200:hello]"},
      {"length past the bound", 5, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello!", tooLarge},
      {"declared length, nothing sent", 5, "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n", tooLarge},
      {"to the close at the bound", 5, "HTTP/1.1 200 OK\r\n\r\nhello", "[200:hello]"},
      {"to the close past the bound", 5, "HTTP/1.1 200 OK\r\n\r\nhello!", tooLarge},
      {"chunked at the bound", 5,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n", "[200:hello]"},
      {"chunked past the bound", 5,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n3\r\nlo!\r\n0\r\n\r\n", tooLarge},
      {"one huge chunk", 5, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffff\r\nhello!", tooLarge},
      {"304 with a length", 5, "HTTP/1.1 304 Not Modified\r\nContent-Length: 100\r\n\r\n", "[304:]"},
      {"bound 0, empty body", 0, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "[200:]"},
      {"bound 0, one byte", 0, "HTTP/1.1 200 OK\r\n\r\nx", tooLarge},
      {"no bound", -1, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello!", "[200:hello!]"},
      {"bound kept over the reset", 5,
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naHTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello!",
       "[200:a]" + tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t cut = 0; cut < c.stream.size(); ++cut) {
      ParserDriver d;
      d.parser.m_nMaxBody = c.max;
      if (cut) d.Feed(c.stream.substr(0, cut));
      d.Feed(c.stream.substr(cut));
      d.Close();
      ASSERT_EQ(c.result, d.Result()) << "cut at " << cut;
    }
  }
}

// A body longer than the largest block goes up as a chain: full blocks, then the rest, and every
// byte once (a body without a bound may pass what one 32-bit block length holds).
TEST(HttpParser, ABodyLongerThanABlockGoesUpAsAChainOfFullBlocks) {
  const uint32_t kBlock = 4;
  const struct Case {
    const char* title;
    bool chunked;  // else it runs to the close
    size_t length;
    std::vector<uint32_t> blocks;
  } cases[] = {
      {"shorter than a block", true, 3, {3}},
      {"one full block", true, 4, {4}},
      {"two full blocks", true, 8, {4, 4}},
      {"full blocks and the rest", true, 10, {4, 4, 2}},
      {"up to the close", false, 9, {4, 4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string body;
    for (size_t i = 0; i < c.length; ++i) body += static_cast<char>('a' + i % 26);
    char size[16];
    snprintf(size, sizeof(size), "%zx", c.length);
    std::string stream = c.chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) +
                                         "\r\n" + body + "\r\n0\r\n\r\n"
                                   : "HTTP/1.1 200 OK\r\n\r\n" + body;
    struct Sink {
      void OnParserFinished() {}
    } sink;
    CRtHttpResponseHead head;
    CRtHttpParserT<CRtHttpResponseHead, Sink> parser{head, &sink};
    CRtMessageBlock mb(static_cast<uint32_t>(stream.size()), stream.data(), CRtMessageBlock::DONT_DELETE,
                       static_cast<uint32_t>(stream.size()));
    ASSERT_EQ(0, parser.ParseHead(mb));
    ASSERT_TRUE(head.HaveAllHeaders());
    if (c.chunked) {
      ASSERT_EQ(0, parser.HandleContent(mb));
    } else {
      ASSERT_EQ(RT_ERROR_PARTIAL_DATA, parser.HandleContent(mb));
      ASSERT_TRUE(parser.FinishAtClose());
    }
    CRtMessageBlock* chain = nullptr;
    ASSERT_EQ(0, parser.GetContent(chain, kBlock));
    ASSERT_NE(chain, nullptr);
    std::vector<uint32_t> blocks;
    for (CRtMessageBlock* b = chain; b; b = b->GetNext()) blocks.push_back(b->GetTopLevelLength());
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(chain->FlattenChainedToString(), body);
    chain->DestroyChained();
  }
}

TEST(HttpParser, TrailersStayOutOfTheHeadAndNoContentOption) {
  ParserDriver d;
  d.Feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nExpires: 0\r\n");
  EXPECT_TRUE(d.messages.empty()) << "finished only after the empty line";
  ASSERT_NE(nullptr, d.parser.GetDecoder());
  std::string v;
  EXPECT_TRUE(d.parser.GetDecoder()->GetTrailers().GetHeader(CRtHttpAtomList::Expires, v));
  EXPECT_FALSE(d.head.GetHeader(CRtHttpAtomList::Expires, v));
  d.Feed("\r\n");
  EXPECT_EQ("[200:]", d.Result());

  ParserDriver n;
  n.parser.m_bNoContent = true;
  n.Feed("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
  EXPECT_EQ("[200:]", n.Result());
}
