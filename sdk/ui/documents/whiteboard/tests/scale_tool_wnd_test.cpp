// The zoom overlay over the simulated engine's whiteboard: shown factors, slider moves and their
// round trip through the engine, the sharer's name plate.
#include "qevgallery/shade_item.h"
#include "whiteboard_testbed.h"

namespace wbtest {
namespace {

class ZoomTest : public WhiteboardTest {
 protected:
  void TearDown() override {
    DestroyAndDeleteWindow(zoom_);
    zoom_ = nullptr;
    WhiteboardTest::TearDown();
  }
  qevWhiteBoardScaleToolWnd* Open() {
    owner_ = Host(100, 100, 640, 360);
    zoom_ = new qevWhiteBoardScaleToolWnd(owner_);
    zoom_->Create(owner_, L"whiteboard_tools_scale_wnd", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_WINDOWEDGE);
    ::ShowWindow(zoom_->GetHWND(), SW_SHOW);
    Pump();
    return zoom_;
  }
  std::wstring T(const wchar_t* name) { return Text(zoom_->GetPaintManager(), name); }
  DuiLib::CSliderUI* Slider() {
    return static_cast<DuiLib::CSliderUI*>(zoom_->GetPaintManager().FindControl(L"slider_scale"));
  }
  void Move(int value) {
    Slider()->SetValue(value);
    zoom_->GetPaintManager().SendNotify(Slider(), L"valuechanged");
    Pump();
  }
  qevWhiteBoardScaleToolWnd* zoom_ = nullptr;
  HWND owner_ = nullptr;
};

TEST_F(ZoomTest, ShownFactors) {
  Join();
  SetSelfSharing(true);
  Open();
  EXPECT_EQ(T(L"btn_scale_num"), L"100%");
  EXPECT_EQ(WindowRect(zoom_->GetHWND()).left, WindowRect(owner_).left);  // on the owner's rectangle
  EXPECT_EQ(Slider()->GetMinValue(), 50);
  EXPECT_EQ(Slider()->GetMaxValue(), 300);
  Take();
  struct Case {
    float factor;
    std::wstring text;
    int slider;
    std::vector<std::string> calls;
  };
  for (const Case& c : {Case{1.5f, L"150%", 150, {}}, Case{0.05f, L"150%", 150, {"setZoomScale(0.100000)"}},
                        Case{0.999f, L"99%", 99, {}}}) {
    SCOPED_TRACE(c.factor);
    zoom_->UpdateScale(c.factor);
    EXPECT_EQ(T(L"btn_scale_num"), c.text);
    EXPECT_EQ(T(L"lbl_scale"), c.text);
    EXPECT_EQ(Slider()->GetValue(), c.slider);
    EXPECT_EQ(Take(), c.calls);
  }
}

// Moves of 0.01 or less are dropped; a larger one goes to the engine, whose report clears the
// slider flag without moving the slider.
TEST_F(ZoomTest, SliderRoundTrip) {
  Join();
  SetSelfSharing(true);
  Open();
  Take();
  Move(99);
  Move(101);
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(zoom_->IsSliderChangePending());
  Move(102);
  EXPECT_EQ(Take(), std::vector<std::string>{"setZoomScale(1.020000)"});
  EXPECT_TRUE(zoom_->IsSliderChangePending());
  Slider()->SetValue(104);  // the user went on moving
  zoom_->UpdateScale(Board()->getZoomScale());
  EXPECT_FALSE(zoom_->IsSliderChangePending());
  EXPECT_EQ(Slider()->GetValue(), 104);
  // The zoom button opens and closes the menu.
  auto* menu = zoom_->GetPaintManager().FindControl(L"layout_menu");
  zoom_->GetPaintManager().SendNotify(zoom_->GetPaintManager().FindControl(L"btn_scale_num"), L"click");
  Pump();
  EXPECT_TRUE(menu->IsVisible());
  zoom_->GetPaintManager().SendNotify(zoom_->GetPaintManager().FindControl(L"btn_scale_num"), L"click");
  Pump();
  EXPECT_FALSE(menu->IsVisible());
}

// Without the engine's whiteboard nothing changes.
TEST_F(ZoomTest, WithoutWhiteboardNothingChanges) {
  SetSelfSharing(true);
  Open();
  const std::wstring before = T(L"btn_scale_num");
  zoom_->UpdateScale(1.5f);
  EXPECT_EQ(T(L"btn_scale_num"), before);
}

// The name plate of the sharer from the main window's member record, with its host and speaker
// marks; none for the sharer's own whiteboard.
TEST_F(ZoomTest, NamePlate) {
  Join();
  auto ci = CommonInfo::GetInstance();
  struct Case {
    const char* what;
    bool self;
    uint64_t host;
    uint64_t speaker;
  };
  for (const Case& c : {Case{"sharer is host and speaker", false, kSharer, kSharer}, Case{"plain sharer", false, 7, 8},
                        Case{"own whiteboard", true, 0, 0}}) {
    SCOPED_TRACE(c.what);
    main_->AddMember(kSharer, "\xe5\xbc\xa0\xe4\xb8\x89", 1, false);
    SetSelfSharing(c.self);
    ci->SetHostId(c.host);
    ci->SetSpeakerViewUserId(c.speaker);
    Open();
    qevVideoShadeItem* plate = zoom_->GetNamePlate();
    if (c.self) {
      EXPECT_EQ(plate, nullptr);
    } else {
      ASSERT_NE(plate, nullptr);
      EXPECT_EQ(plate->GetUserId(), kSharer);
      EXPECT_EQ(plate->GetUserNameText(), L"\u5f20\u4e09");
      EXPECT_FALSE(plate->IsVisible());
      zoom_->UpdateUserName(kSharer, "Li");
      EXPECT_EQ(plate->GetUserNameText(), L"Li");
      zoom_->UpdateUserName(9, "Other");
      EXPECT_EQ(plate->GetUserNameText(), L"Li");
      EXPECT_EQ(zoom_->GetItemRectByUserId(kSharer), nullptr);  // hidden
      // The picture of the overlay with its plate shown.
      plate->SetVisible(true);
      auto* host = plate->GetManager()->FindSubControlByName(plate, L"label_host");
      auto* speaker = plate->GetManager()->FindSubControlByName(plate, L"label_speakerman");
      ASSERT_NE(host, nullptr);
      ASSERT_NE(speaker, nullptr);
      EXPECT_EQ(host->IsVisible(), c.host == kSharer);
      EXPECT_EQ(speaker->IsVisible(), c.speaker == kSharer);
      const std::string tree = WritePicture("white_tools_scale_wnd", zoom_->GetPaintManager(), zoom_->GetHWND());
      EXPECT_NE(tree.find("VideoShadeItem"), std::string::npos);
      EXPECT_NE(tree.find("\"btn_scale_num\""), std::string::npos);
      desktop::injectMouseMove(ScreenCentre(plate));
      Pump();
      EXPECT_EQ(zoom_->GetItemRectByUserId(kSharer), plate);
    }
    DestroyAndDeleteWindow(zoom_);
    zoom_ = nullptr;
  }
}

}  // namespace
}  // namespace wbtest
