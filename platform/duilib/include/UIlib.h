// The headless UI kit: include this one header.
#pragma once

#include "duilib/UIDefine.h"
#include "duilib/UIRender.h"
#include "duilib/UIControl.h"
#include "duilib/UIContainer.h"
#include "duilib/UIControls.h"
#include "duilib/UIEdit.h"
#include "duilib/UIList.h"
#include "duilib/UIAnimation.h"
#include "duilib/UIShadow.h"
#include "duilib/UIManager.h"
#include "duilib/UIDlgBuilder.h"
#include "duilib/UIBase.h"
