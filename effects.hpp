// The whole library in one include: the bitmap surface, gray bitmaps, shapes, streams,
// components and the effects component.
#pragma once

#include "effects/Effects.h"
#include "image/Component.h"
#include "image/GrayBitmap.h"
#include "image/Graphics.h"
#include "image/MemUtils.h"
#include "image/MemoryStream.h"
#include "image/Shape.h"
