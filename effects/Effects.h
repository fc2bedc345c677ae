// The effects component: TCustomEffects (settings, events, scans, fitting) and
// TEffects (the operations).
#pragma once

#include "../image/Component.h"
#include "ColourData.h"
#include "EffectsTypes.h"
#include "FilterData.h"
#include "GeometryData.h"

namespace effects {

// Both classes name it as a friend, so loops such as ScanRows and LevelRows, which get the
// component as their first argument, can reach its protected mask and pixel settings.
struct TRowLoops; // the library's own row loops; not installed

class TCustomEffects : public TComponent {
    friend struct TRowLoops;

public:
    explicit TCustomEffects(TComponent* AOwner);
    ~TCustomEffects() override;

    // Stream scan: every stream bit goes to (or comes from) one carrier byte.
    virtual void ScanBitmap(TMemoryStream* Stream, TBitmap* Bitmap, TScanType ScanType,
                            TDistributionType DistributionType, TFactor Factor, int32_t Start);
    // Pixel scan: OnScan for every pixel the mask selects.
    virtual bool ScanBitmap(TBitmap* Bitmap, void* Data, TBitmap* Mask);
    // Pair scan: the pixel scan of SourceBitmap with TargetBitmap's rows at hand.
    virtual bool ScanPair(TBitmap* SourceBitmap, TBitmap* TargetBitmap, void* Data, TBitmap* Mask);
    // Range scan: the bitmap as a grid of numbered, shaped cells.
    virtual bool ScanRange(TBitmap* Bitmap, tagSIZE ASize, void* AData, TBitmap* Range,
                           TBitmap* Mask);
    // Abstract here (raise EAbstractError); TEffects implements them.
    virtual bool Fill(TBitmap* Bitmap, TChannel Channel, uint8_t Value);
    virtual bool Fill(TBitmap* Bitmap, TSelection ASelection, TPixel APixel);
    virtual bool AdjustSize(tagSIZE SourceSize, tagSIZE& TargetSize);
    virtual bool ComputeBitmap(TBitmap* SourceBitmap, TBitmap* TargetBitmap, tagSIZE TargetSize,
                               int32_t& X, int32_t& Y);
    virtual bool ComputeSize(tagSIZE& SourceSize, tagSIZE TargetSize, int32_t& X, int32_t& Y);
    virtual bool CopyBitmap(TBitmap* SourceBitmap, TBitmap* TargetBitmap, tagSIZE TargetSize);
    // Replaces the caller's bitmap object by a scaled copy.
    virtual bool ScaleBitmap(TBitmap*& Bitmap, tagSIZE Size);
    virtual void ComputeMask(TBitmap* Mask, tagSIZE SourceSize, tagSIZE TargetSize, int32_t X,
                             int32_t Y);
    virtual void ComputeMask(TBitmap* TargetBitmap, tagSIZE TargetSize, bool Scale);
    virtual void CorrectMask(tagSIZE Size, bool Scale);

    int32_t GetBitmapCapacity(TBitmap* Bitmap);
    // The most stream bytes that Import and Export fit into Bitmap with this layout: 0 when
    // none fit or the layout is refused (a negative Start, a dtCustom Factor below 1). A low
    // format counts as pf8bit, as the scan converts it; this call leaves the bitmap as it is.
    int32_t GetStreamRoom(TBitmap* Bitmap, TDistributionType DistributionType, TFactor Factor,
                          int32_t Start);

    // Properties. Writing MaskBitmap hands the new object to the component; the old one
    // is not freed by the write.
    bool Masked() const { return FMasked; }
    void Masked(bool Value) { FMasked = Value; }
    TBitmap* MaskBitmap() const { return FMaskBitmap; }
    void MaskBitmap(TBitmap* Value) { FMaskBitmap = Value; }
    TShapePoints* ShapePoints() const { return FShapePoints; }
    void ShapePoints(TShapePoints* Value) { FShapePoints = Value; }
    TRangeType RangeType() const { return FRangeType; }
    void RangeType(TRangeType Value) { FRangeType = Value; }
    bool TransparentRange() const { return FTransparentRange; }
    void TransparentRange(bool Value) { FTransparentRange = Value; }
    TBitmap* RangeBitmap() const { return FRangeBitmap; }
    TImportEvent OnImport() const { return FOnImport; }
    void OnImport(TImportEvent Value) { FOnImport = Value; }
    TExportEvent OnExport() const { return FOnExport; }
    void OnExport(TExportEvent Value) { FOnExport = Value; }
    TScanEvent OnScan() const { return FOnScan; }
    void OnScan(TScanEvent Value) { FOnScan = Value; }
    TScanPairEvent OnScanPair() const { return FOnScanPair; }
    void OnScanPair(TScanPairEvent Value) { FOnScanPair = Value; }
    TScanRangeEvent OnScanRange() const { return FOnScanRange; }
    void OnScanRange(TScanRangeEvent Value) { FOnScanRange = Value; }
    const TPixel& PositivePixel() const { return FPositivePixel; }
    void PositivePixel(const TPixel& Value) { FPositivePixel = Value; }
    const TPixel& NegativePixel() const { return FNegativePixel; }
    void NegativePixel(const TPixel& Value) { FNegativePixel = Value; }
    // The threads an operation of TEffects's row route runs on, in bands of rows: 0 (the
    // default) all the cores this process may use, 1 the calling thread alone; the bytes
    // are the same whatever the count. The per-pixel route (overridden steps, events) and
    // calls made from inside the library's own worker threads keep the calling thread.
    int32_t Threads() const { return FThreads; }
    void Threads(int32_t Value) { FThreads = Value < 0 ? 0 : Value; }

protected:
    virtual void ImportBit(uint8_t& Data, void* P, int32_t BitNumber);
    // Data comes by value here, but by reference in ImportBit: an override can give back a result
    // only through P, whereas ImportBit can also change the data byte.
    virtual void ExportBit(uint8_t Data, void* P, int32_t BitNumber);
    // Called with both indices by reference, so they are not plain inputs: code behind this call
    // can change the scan's position. HorzIndex counts bytes, not pixels; the steps divide it by
    // PixelSize, so with four-byte pixels an index of 12 means column 3. VertIndex is the row
    // itself.
    virtual void ScanPixel(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                           void* Data, bool& Continue, bool& Moved);
    virtual void ScanPairPixel(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                               void* Data, bool& Continue);
    // Differs from ScanPixel in receiving Lines, a table of row pointers, through which a step can
    // reach pixels other than the current one.
    virtual void ScanRangePixel(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                                const TLines& Lines, void* Data, bool& Continue);

    // The event-swap pattern in one place: install Step on the scan's event, run the scan
    // through its virtual method, put the caller's event back whatever happens.
    bool RunScan(TScanEvent Step, TBitmap* Bitmap, void* Data, TBitmap* Mask = nullptr);
    // Scanned is the bitmap that is walked and whose pixels reach the step as PixelRef; Rows
    // supplies the Lines table. Blur therefore passes its target as Scanned and its source as
    // Rows, the reverse of the parameter names of ScanPair. Swapping them would make the filter
    // read the target and overwrite the source.
    bool RunPair(TScanPairEvent Step, TBitmap* Scanned, TBitmap* Rows, void* Data,
                 TBitmap* Mask = nullptr);
    // Range and Mask are separate bitmaps with separate roles, and both are plain pointers of one
    // type, so the compiler cannot catch a swap. Only Mask may be left out.
    bool RunRange(TScanRangeEvent Step, TBitmap* Bitmap, tagSIZE ASize, void* Data, TBitmap* Range,
                  TBitmap* Mask = nullptr);
    // Paints the whole bitmap with one pixel through Fill, with masking off for the call.
    void FillUnmasked(TBitmap* Bitmap, const TPixel& Pixel);
    // True when Masked is on and MaskBitmap has pixels.
    bool MaskingInEffect() const { return FMasked && FMaskBitmap && !FMaskBitmap->Empty(); }

    bool FMasked = false;
    bool FTransparentRange = true;
    TBitmap* FMaskBitmap = nullptr;
    TBitmap* FRangeBitmap = nullptr;
    TExportEvent FOnExport;
    TImportEvent FOnImport;
    TPixel FPositivePixel{0xFF, 0xFF, 0xFF, 0xFF};
    TPixel FNegativePixel{0, 0, 0, 0};
    TRangeType FRangeType = rtRect;
    TScanEvent FOnScan;
    TScanPairEvent FOnScanPair;
    TScanRangeEvent FOnScanRange;
    TShapePoints* FShapePoints = nullptr;
    int32_t FThreads = 0;
};

// Operations such as Increase, Contrast and Change have two routes to the same result. On an
// object of exactly this class they run row loops directly, since no step can be overridden; on a
// derived object they run the virtual Do... step through the scan. A change to one route must be
// matched in the other, or deriving a class would alter the picture.
class TEffects : public TCustomEffects {
    friend struct TRowLoops;

public:
    explicit TEffects(TComponent* AOwner) : TCustomEffects(AOwner) {}

    bool Fill(TBitmap* Bitmap, TChannel Channel, uint8_t Value) override;
    // Both overloads are overridden together. Declaring just one here would hide the other from
    // calls made through a TEffects.
    bool Fill(TBitmap* Bitmap, TSelection ASelection, TPixel APixel) override;

    // Stream embedding.
    virtual void Import(TMemoryStream* Stream, TBitmap* Bitmap, TDistributionType DistributionType,
                        TFactor Factor, int32_t Start);
    // Size stands between the distribution type and the factor, so the arguments do not line up
    // with those of Import.
    virtual void Export(TMemoryStream* Stream, TBitmap* Bitmap, TDistributionType DistributionType,
                        int32_t Size, TFactor Factor, int32_t Start);

    // Geometry.
    virtual bool RotateCustom(TBitmap* SourceBitmap, TBitmap* TargetBitmap, long double ARadians,
                              PPixel Background);
    virtual bool RotateLeft(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background);
    // Reverses the order of the rows (upside down), not a half turn.
    virtual bool Rotate(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background);
    virtual bool RotateRight(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background);
    virtual bool Mirror(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background);
    // The half turn.
    virtual bool RotateAndMirror(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background);

    // Colour operations: channel overload first, then selection overload.
    virtual bool Invert(TBitmap* Bitmap, TChannel Channel);
    virtual bool Invert(TBitmap* Bitmap, TSelection ASelection);
    // Builds a one-channel selection with zero increments elsewhere and calls the selection
    // overload. That call is virtual, so overriding the other overload covers this one as well.
    virtual bool Increase(TBitmap* Bitmap, TChannel Channel, TIncrement Increment,
                          bool IgnoreBorder);
    // For a channel set in AIgnoreBorders the sum wraps modulo 256, otherwise it is clamped: 250
    // raised by 10 gives 4 when wrapped and 255 when clamped. Selection, borders and increments
    // are all read by channel index. An empty selection returns false with the bitmap untouched.
    virtual bool Increase(TBitmap* Bitmap, TSelection ASelection, TSelection AIgnoreBorders,
                          TIncrements AIncrements);
    virtual bool Contrast(TBitmap* Bitmap, TChannel Channel, TIncrement Increment);
    // Uses a table of 256 results per channel on a plain TEffects. A derived object gets one
    // AdjustContrast call per selected channel byte instead, because an override may return
    // something the table could not foresee.
    virtual bool Contrast(TBitmap* Bitmap, TSelection ASelection, TIncrements AIncrements);
    virtual bool Saturation(TBitmap* Bitmap, TChannel Channel, uint8_t Factor);
    virtual bool Saturation(TBitmap* Bitmap, TSelection ASelection, uint8_t AFactor);
    virtual bool Solorize(TBitmap* Bitmap, TChannel Channel, uint8_t Factor);
    virtual bool Solorize(TBitmap* Bitmap, TSelection ASelection, uint8_t AFactor);
    virtual bool Posterize(TBitmap* Bitmap, TChannel Channel, uint8_t Factor);
    virtual bool Posterize(TBitmap* Bitmap, TSelection ASelection, uint8_t AFactor);
    // Radius before channel here, selection before radius in the other overload.
    virtual bool Blur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TRadius Radius,
                      TChannel Channel);
    // Returns false, before the target is touched, for a radius outside 1 to 5 or an empty
    // selection. The window is clipped at the edges and the divisor follows it: radius 2 averages
    // 25 pixels inside a large picture but 9 in its corner. Source and target may be the same
    // bitmap, since each source row is summed before it can be overwritten.
    virtual bool Blur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TSelection ASelection,
                      TRadius ARadius);
    // Factor before channel here.
    virtual bool Noise(TBitmap* Bitmap, uint8_t Factor, TChannel Channel);
    virtual bool Noise(TBitmap* Bitmap, TSelection ASelection, uint8_t AFactor);
    // One channel is tested, but a match replaces the whole pixel, alpha included. ctNotEqual
    // reverses the test.
    virtual bool Change(TBitmap* Bitmap, TChannel AChannel, uint8_t AMin, uint8_t AMax,
                        TPixel APixel, TChangeType AChangeType);
    // Each channel is tested against its own bounds and its own entry in AChangeTypes, and one
    // match is enough. AChangeType then applies to that combined outcome: ctNotEqual replaces the
    // pixels where no channel matched. With AAlpha false the alpha test is ignored, yet the
    // replacement still writes the alpha byte.
    virtual bool ChangeRange(TBitmap* Bitmap, TPixel AMin, TPixel AMax, TPixel APixel,
                             TChangeTypes AChangeTypes, TChangeType AChangeType, bool AAlpha);
    virtual bool Sharpen(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TRadius Radius,
                         uint8_t Difference, long double Percent, TSharpenType SharpenType,
                         TChannel Channel);
    // The selection comes third here, while the other overload takes its channel last.
    virtual bool Sharpen(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TSelection ASelection,
                         TRadius ARadius, uint8_t ADifference, long double APercent,
                         TSharpenType ASharpenType);
    virtual bool Pixelate(TBitmap* Bitmap, tagSIZE Size, TChannel Channel);
    virtual bool Pixelate(TBitmap* Bitmap, TSelection ASelection, tagSIZE ASize);
    virtual bool RoughBlur(TBitmap* Bitmap, tagSIZE Size, TRadius Radius, bool Fast,
                           TChannel Channel);
    virtual bool RoughBlur(TBitmap* Bitmap, TSelection ASelection, tagSIZE ASize, TRadius ARadius,
                           bool AFast);
    virtual bool Insert(TBitmap* SourceBitmap, TBitmap* TargetBitmap, int32_t AX, int32_t AY,
                        bool ATransparent);
    virtual bool Separate(TBitmap* SourceBitmap, TGrayBitmap* TargetBitmap, TChannel Channel);
    // Null entries are skipped. Each given gray bitmap is resized to the colour bitmap, which is
    // itself converted to 32 bits, so the source can change format. If one gray bitmap serves two
    // channels, in an unmasked run the later channel's bytes stay.
    virtual bool Separate(TBitmap* Bitmap, TGrayBitmaps AGrayBitmaps);
    virtual bool Assemble(TGrayBitmap* SourceBitmap, TBitmap* TargetBitmap, TChannel Channel);
    // The target is resized to the smallest width and the smallest height among the given gray
    // bitmaps, taken separately: 100 x 80 and 90 x 120 give 90 x 80. Channels without a gray
    // bitmap are not written. With no gray bitmap at all it returns false and leaves the target
    // alone.
    virtual bool Assemble(TGrayBitmaps AGrayBitmaps, TBitmap* Bitmap);

protected:
    // ---- stream embedding
    virtual void DoImport(uint8_t& Data, void* P, int32_t Index, int32_t BitIndex);
    virtual void DoExport(uint8_t Data, void* P, int32_t Index, int32_t BitIndex);

    // ---- colour operations
    virtual bool CheckSelection(TSelection ASelection, TChannels AExcluded);
    virtual void DoFill(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                        void* Data, bool& Continue);
    virtual void DoInvert(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                          void* Data, bool& Continue);
    // Data must point to a TIncreaseData, as the cast is unchecked. With a Levels table the step
    // looks results up; with null it computes them, so an override may pass a record without a
    // table.
    virtual void DoIncrease(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                            void* Data, bool& Continue);
    virtual void DoContrast(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                            void* Data, bool& Continue);
    // Changes Value in place. This is the point to override for a different contrast curve:
    // DoContrast calls it for each selected channel.
    virtual void AdjustContrast(uint8_t& Value, TIncrement Increment);
    virtual void DoSaturation(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                              void* Data, bool& Continue);
    virtual void DoSolorize(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                            void* Data, bool& Continue);
    virtual void DoPosterize(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                             void* Data, bool& Continue);
    virtual void DoNoise(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                         void* Data, bool& Continue);
    // Reached for derived objects only; a plain TEffects does the same test in its row loop. It
    // leaves the decision to CheckValue and writes all four bytes on a match.
    virtual void DoChange(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                          void* Data, bool& Continue);
    virtual void DoChangeRange(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                               void* Data, bool& Continue);
    // Consulted by DoChange but not by CheckPixel, which tests its channels directly. Overriding
    // it changes Change and leaves ChangeRange as it was.
    virtual bool CheckValue(uint8_t Value, uint8_t Min, uint8_t Max, TChangeType ChangeType);
    // Collects the four channel results as a selection and asks the virtual CheckSelection whether
    // any is set, excluding chAlpha when Alpha is false. An override of CheckSelection therefore
    // affects this test as well as the check of an operation's channels.
    virtual bool CheckPixel(const TPixelRef& PixelRef, TPixel Min, TPixel Max,
                            TChangeTypes ChangeTypes, TChangeType ChangeType, bool Alpha);

    // ---- neighbourhood filters
    virtual void DoBlur(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                        const TLines& Lines, void* Data, bool& Continue);
    virtual void DoSharpen(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                           const TLines& Lines, void* Data, bool& Continue);
    virtual bool AllocateRowData(TRowData& RowData, int32_t Count, TSelection Selection);
    virtual void ReleaseRowData(TRowData& RowData);
    virtual void DoPixelate(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                            int32_t RangeIndex, const TRect& Rect, void* Data, bool& Continue);
    virtual void DoRoughBlur(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                             int32_t RangeIndex, const TRect& Rect, void* Data, bool& Continue);

    // ---- geometry and channels
    virtual void DoRotate(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                          const TLines& Lines, void* Data, bool& Continue);
    virtual void DoRotateLeft(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                              const TLines& Lines, void* Data, bool& Continue);
    virtual void DoRotateRight(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                               const TLines& Lines, void* Data, bool& Continue);
    virtual void DoMirror(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                          const TLines& Lines, void* Data, bool& Continue);
    virtual void DoRotateAndMirror(const TPixelRef& PixelRef, int32_t& HorzIndex,
                                   int32_t& VertIndex, const TLines& Lines, void* Data,
                                   bool& Continue);
    virtual void NormalizeAngle(long double& Angle);
    virtual uint8_t ReduceAngle(long double& Angle);
    virtual bool ComputeRotatedSize(tagSIZE SourceSize, tagSIZE& TargetSize, long double Angle);
    virtual void ComputeSourcePoint(TPoint TargetPoint, TPoint SourceCenter, TPoint TargetCenter,
                                    uint8_t Quadrant, long double Angle, TPoint& SourcePoint);
    virtual void DoRotateCustom(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                                const TLines& Lines, void* Data, bool& Continue);
    virtual void DoInsert(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                          const TLines& Lines, void* Data, bool& Continue);
    // Finds the gray byte from the pixel's position through the row tables in TChannelData. These
    // are taken after the gray bitmaps have their final size, so resizing one during the scan
    // would leave the step with stale addresses.
    virtual void DoSeparate(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                            void* Data, bool& Continue);
    virtual void DoAssemble(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                            void* Data, bool& Continue);

    // The selection of one channel.
    static TSelection Only(TChannel Channel) {
        // Starts from a copy of NoChannels, so exactly one entry ends up true and the shared
        // constant stays unchanged.
        TSelection S = NoChannels;
        S[Channel] = true;
        return S;
    }
    // The shape of a channel-limited point operation: check the selection, then run
    // Step over the pixel scan with Data. False (nothing touched) for an empty selection.
    bool PointOperation(TBitmap* Bitmap, const TSelection& ASelection, TScanEvent Step, void* Data);
};

} // namespace effects
