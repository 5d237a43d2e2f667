/*
 * Draws textures placed in the render target, and keeps the pictures that do so. Draw(),
 * DrawQuad() and DrawClipped() rewrite the picture's vertex batch and pass it to the texture,
 * while DrawFull() passes only the material. The batch points to that same material, so the
 * textures and shader set on it apply to the draws that follow. Batch and material come from the
 * device and the texture from the render system, and the destructor gives all three back. The
 * functions at the end add pictures to the system's list, singly or through a pool in which a use
 * count of zero marks a picture as free.
 */
#include "engine/RenderPicture.h"

#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
void EmptyImage() {
    std::printf("Tried to render empty image\n");
    std::fflush(stdout);
}

// Unit-1 coordinates of quad vertex i from the rectangle (x1, y1, x2, y2).
void RectangleCorner(const float rectangle[4], int i, float& u, float& v) {
    // Corners run (x1, y1), (x2, y1), (x2, y2), (x1, y2) for i from 0 to 3, the same order as the
    // corners in Draw(). A quad passed in must follow it too, or its unit-1 coordinates land on
    // the wrong corners.
    u = (i == 1 || i == 2) ? rectangle[2] : rectangle[0];
    v = (i >= 2) ? rectangle[3] : rectangle[1];
}
} // namespace

// Without a device the picture gets neither batch nor material, which is why the methods below
// test those pointers.
RenderPicture::RenderPicture(RenderSystem* owner) : system(owner) {
    if (system->device) {
        batch = system->device->CreateVertexBatch(4);
        material = system->device->CreateMaterial();
        if (batch) batch->material = material;
    }
}

RenderPicture::RenderPicture(const RenderPicture& other)
    : system(other.system), texture(other.texture), rotation(other.rotation) {
    std::memcpy(position, other.position, sizeof position);
    std::memcpy(pivot, other.pivot, sizeof pivot);
    std::memcpy(scale, other.scale, sizeof scale);
    std::memcpy(colour, other.colour, sizeof colour);
    // Both pictures release the texture in their destructors, so the copy needs a reference of its
    // own.
    if (texture) texture->AddRef();
    if (system->device) {
        uint64_t count = other.batch ? other.batch->count : 4;
        batch = system->device->CreateVertexBatch(count);
        if (batch && other.batch)
            for (uint64_t i = 0; i < count; ++i)
                batch->vertices[i] = other.batch->vertices[i];
        material =
            other.material ? system->device->CopyMaterial(other.material) : system->device->CreateMaterial();
        // The new batch must point to this picture's material, not the other's, which may be
        // destroyed first.
        if (batch) batch->material = material;
    }
}

// The batch goes before the material it points to. The texture goes through the system, which
// destroys it only when this was the last reference.
RenderPicture::~RenderPicture() {
    if (system->device) {
        if (batch) system->device->ReleaseVertexBatch(batch);
        if (material) system->device->ReleaseMaterial(material);
    }
    if (texture) system->ReleaseTexture(texture);
}

// Meant for a picture that has no texture yet: the pointer is overwritten without releasing an
// earlier one. On failure the picture stays without a texture, and the draw methods then only
// print a message.
bool RenderPicture::CreateTexture(TextureDesc& desc) {
    texture = system->CreateTexture(desc);
    if (!texture) {
        LogPrintf(2, "ERROR: TextureGet() failed\n");
        std::printf(" info: %d x %d (c %d, b %d)\n", (int)desc.width, (int)desc.height, (int)desc.channels,
                    (int)desc.bitsPerChannel);
        std::fflush(stdout);
        return false;
    }
    if (material) material->SetTexture(0, texture->deviceTexture);
    return true;
}

// Only the material changes. The member texture still supplies the sizes and receives the draw
// call, even when slot 0 is replaced. No reference is taken, so the caller keeps the other texture
// alive while the material uses it.
void RenderPicture::SetTexture(int slot, RenderTexture* other) {
    if (material) material->SetTexture(slot, other ? other->deviceTexture : nullptr);
}

void RenderPicture::SetShader(ShaderProgram* program) {
    // The material gets the bare parameters without a reference to the program, so the program
    // must stay unreleased as long as the picture draws with it. Null removes the shader.
    if (material) material->shader = program ? program->params : nullptr;
}

void RenderPicture::Fill(float r, float g, float b, float a) {
    if (texture) texture->Clear(r, g, b, a);
}

bool RenderPicture::BeginTarget() {
    return texture && texture->deviceTexture && texture->deviceTexture->BeginTarget();
}

void RenderPicture::EndTarget() {
    if (texture && texture->deviceTexture) texture->deviceTexture->EndTarget();
}

// Moves the pivot to the origin, rotates, scales along the target's axes, then adds the position,
// so the pivot itself lands exactly on the position. With pivot and position 0, scale 2 and
// rotation 90, the point (10, 0) lands at about (0, -20).
void RenderPicture::Transform(float cx, float cy, float& x, float& y) const {
    float dx = cx - pivot[0], dy = cy - pivot[1];
    float theta = rotation * 3.1415927f / 180.0f;
    float c = std::cos(theta), s = std::sin(theta);
    x = position[0] + scale[0] * (dx * c + dy * s);
    y = position[1] + scale[1] * (dy * c - dx * s);
}

void RenderPicture::Draw() {
    if (!texture) {
        EmptyImage();
        return;
    }
    if (!batch) return;
    // DrawClipped() can leave the batch with 3 or 5 vertices, and the loop below writes exactly
    // four.
    if (batch->count != 4) batch->Resize(4);
    const float w = (float)texture->desc.width, h = (float)texture->desc.height;
    TextureLock info;
    texture->GetInfo(&info);
    // The allocated texture can be larger than the size asked for, so the coordinates must stop
    // where the picture ends: 100 columns in an allocation of 128 give u = 100 / 128 = 0.78125.
    // Without a reported size the quotient is 1.
    const float wa = info.width > 0 ? (float)info.width : w;
    const float ha = info.height > 0 ? (float)info.height : h;
    const float corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const float uv[4][2] = {{0, 0}, {w / wa, 0}, {w / wa, h / ha}, {0, h / ha}};
    for (int i = 0; i < 4; ++i) {
        DeviceVertex& v = batch->vertices[i];
        Transform(corners[i][0], corners[i][1], v.x, v.y);
        v.u0 = uv[i][0];
        v.v0 = uv[i][1];
        // Unit 1 is addressed by the placed position plus half a pixel: a corner at (10, 20) gets
        // (10.5, 20.5).
        v.u1 = v.x + 0.5f;
        v.v1 = v.y + 0.5f;
        v.r = colour[0], v.g = colour[1], v.b = colour[2], v.a = colour[3];
    }
    texture->DrawBatch(batch);
}

void RenderPicture::DrawFull() {
    if (!texture) {
        EmptyImage();
        return;
    }
    texture->DrawFull(material);
}

// Takes position, depth and unit-0 coordinates from the quad. The quad's own colour and unit-1
// coordinates are ignored in favour of the picture's colour and the rectangle.
void RenderPicture::DrawQuad(const DeviceVertex quad[4], const float rectangle[4]) {
    if (!texture) {
        EmptyImage();
        return;
    }
    if (!batch) return;
    if (batch->count != 4) batch->Resize(4);
    for (int i = 0; i < 4; ++i) {
        DeviceVertex& v = batch->vertices[i];
        Transform(quad[i].x, quad[i].y, v.x, v.y);
        v.z = quad[i].z;
        v.u0 = quad[i].u0;
        v.v0 = quad[i].v0;
        RectangleCorner(rectangle, i, v.u1, v.v1);
        v.r = colour[0], v.g = colour[1], v.b = colour[2], v.a = colour[3];
    }
    texture->DrawBatch(batch);
}

// Walks the outline once, collecting each corner and, after it, the point where its edge is cut,
// then drops the corners on the unwanted side. The order of the outline survives, so what remains
// is again a polygon. For a 10 by 10 square at the origin with A = (5, -5), B = (5, 15) and keep
// true, the result is (0, 0), (5, 0), (5, 10), (0, 10).
void RenderPicture::DrawClipped(const DeviceVertex quad[4], float ax, float ay, float bx, float by, bool keep,
                                const float rectangle[4]) {
    if (!texture) {
        EmptyImage();
        return;
    }
    if (!batch) return;
    struct Point {
        float x, y, u0, v0, u1, v1;
        bool corner;
    };
    // The batch first holds the quad as given, with the picture colour and the rectangle's
    // unit-1 coordinates; the clipped points are taken from it.
    batch->Resize(4);
    Point p[4];
    for (int i = 0; i < 4; ++i) {
        DeviceVertex& v = batch->vertices[i];
        v = quad[i];
        RectangleCorner(rectangle, i, v.u1, v.v1);
        v.r = colour[0], v.g = colour[1], v.b = colour[2], v.a = colour[3];
        p[i] = {v.x, v.y, v.u0, v.v0, v.u1, v.v1, true};
    }
    auto cross = [](float ux, float uy, float vx, float vy) { return ux * vy - uy * vx; };
    std::vector<Point> points;
    for (int i = 0; i < 4; ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % 4];
        points.push_back(a);
        // The signs of e1 and e2 tell on which side of the edge B and A lie; f0 and f1 tell on
        // which side of the line through A and B the edge's ends lie.
        float e1 = cross(a.x - bx, a.y - by, b.x - bx, b.y - by);
        float e2 = cross(a.x - ax, a.y - ay, b.x - ax, b.y - ay);
        float f0 = cross(a.x - ax, a.y - ay, a.x - bx, a.y - by);
        float f1 = cross(b.x - ax, b.y - ay, b.x - bx, b.y - by);
        // Both products negative means that the edge and the segment from A to B truly cross, so A
        // and B must lie beyond the quad for a full cut. A corner exactly on the line gives a zero
        // product and no extra point.
        if (e1 * e2 < 0 && f0 * f1 < 0) {
            // Share of the way from a to b: f0 = 30 and f1 = -10 give t = 0.75. The texture
            // coordinates are interpolated with the same share.
            float t = f0 / (f0 - f1);
            points.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.u0 + (b.u0 - a.u0) * t,
                              a.v0 + (b.v0 - a.v0) * t, a.u1 + (b.u1 - a.u1) * t, a.v1 + (b.v1 - a.v1) * t,
                              false});
        }
    }
    const double dx = (double)bx - ax, dy = (double)by - ay;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Unit normal (D.y, -D.x): for a line straight down from (0, 0) to (0, 10) it is (1, 0), so
    // keep drops what has the larger x.
    const double nx = dy / length, ny = -dx / length;
    const double mx = ((double)ax + bx) * 0.5, my = ((double)ay + by) * 0.5;
    std::vector<Point> kept;
    for (const Point& q : points) {
        if (q.corner) {
            double px = q.x - mx, py = q.y - my;
            // The cosine between the normal and the direction from the line's middle to the
            // corner; only its sign decides. A corner on the middle itself gives NaN, for which
            // the test below is false, so it is kept. Cut points skip this test, since rounding
            // could put them on either side.
            double s = (nx * px + ny * py) / std::sqrt(px * px + py * py);
            if (!keep) s = -s;
            if (s > 0) continue;
        }
        kept.push_back(q);
    }
    // One corner cut off a quad leaves 3 + 2 = 5 points, the most a straight cut of a convex quad
    // gives; fewer than 3 enclose no area.
    if (kept.size() < 3 || kept.size() > 5) return;
    batch->Resize(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        DeviceVertex& v = batch->vertices[i];
        v.x = kept[i].x;
        v.y = kept[i].y;
        v.z = 0;
        v.u0 = kept[i].u0;
        v.v0 = kept[i].v0;
        v.u1 = kept[i].u1;
        v.v1 = kept[i].v1;
        v.r = colour[0], v.g = colour[1], v.b = colour[2], v.a = colour[3];
    }
    texture->DrawBatch(batch);
}

// ---- Creation and the pool ------------------------------------------------------------------------

RenderPicture* RenderSystem::CreateRenderPicture(TextureDesc& desc) {
    if (!desc.width || !desc.height || !desc.channels) return nullptr;
    auto picture = std::make_unique<RenderPicture>(this);
    // On failure the unique pointer destroys the half-made picture, whose destructor returns its
    // batch and material. Such a picture is not pooled, so Picture2CreateRoll() never hands it
    // out.
    if (!picture->CreateTexture(desc)) return nullptr;
    pictures.insert(pictures.begin(), std::move(picture));
    return pictures.front().get();
}

// Destroys the picture whatever its use count; a pointer that is not in the list is ignored.
void RenderSystem::ReleaseRenderPicture(RenderPicture* picture) {
    TakeFromList(pictures, picture).reset();
}

namespace {
// Usage must match too, since it decides the kind of device texture. The deviceWord is not
// compared.
bool SameDescription(const TextureDesc& a, const TextureDesc& b) {
    return a.width == b.width && a.height == b.height && a.depth == b.depth && a.channels == b.channels &&
           a.pixelType == b.pixelType && a.bitsPerChannel == b.bitsPerChannel && a.usage == b.usage;
}
constexpr size_t kFreePooledPicturesKept = 4;
} // namespace

// Looks for a free match first, and only on a miss trims the pool and makes a new picture. Reuse
// resets placement and colour only: the pixels, the shader and the other texture slots stay as the
// last user left them, so the new user sets what it needs.
RenderPicture* Picture2CreateRoll(RenderSystem* system, TextureDesc& desc) {
    for (const auto& picture : system->pictures) {
        if (picture->pooled && picture->useCount == 0 && picture->texture &&
            SameDescription(picture->texture->desc, desc)) {
            picture->useCount = 1;
            // The last user may have placed it (a thumbnail scales its frame down): the next
            // one gets it unplaced, as a new picture comes.
            picture->position[0] = picture->position[1] = 0;
            picture->pivot[0] = picture->pivot[1] = 0;
            picture->scale[0] = picture->scale[1] = 1;
            picture->rotation = 0;
            std::fill(std::begin(picture->colour), std::end(picture->colour), 1.0f);
            return picture.get();
        }
    }
    // No free match: trim the free pooled pictures to the first four.
    size_t freeSeen = 0;
    for (auto it = system->pictures.begin(); it != system->pictures.end();) {
        RenderPicture* picture = it->get();
        // Only free pooled pictures reach the counter, because && stops earlier for the others.
        // New pictures enter at the front, so with six free ones the four made last stay and the
        // two oldest go.
        if (picture->pooled && picture->useCount <= 0 && ++freeSeen > kFreePooledPicturesKept) {
            // Moving the picture out first means that its destructor runs after the erase, when
            // the list is whole again.
            std::unique_ptr<RenderPicture> dropped = std::move(*it);
            it = system->pictures.erase(it);
        } else {
            ++it;
        }
    }
    if (!desc.width || !desc.height || !desc.channels) {
        std::printf("Picture2CreateRoll() failed\n");
        std::fflush(stdout);
        return nullptr;
    }
    auto created = std::make_unique<RenderPicture>(system);
    if (!created->CreateTexture(desc)) {
        created.reset();
        std::printf("Picture2CreateRoll() failed\n");
        std::fflush(stdout);
        return nullptr;
    }
    RenderPicture* picture = created.get();
    system->pictures.insert(system->pictures.begin(), std::move(created));
    // A new picture starts at 0, so this makes it 1, the same as a reused one; each user owes one
    // Picture2ReleaseRoll().
    ++picture->useCount;
    picture->pooled = true;
    return picture;
}

// At 0 the picture can be handed out again, so the caller must not touch it afterwards. Its
// texture stays allocated until a later miss trims the pool or the system shuts down.
void Picture2ReleaseRoll(RenderSystem*, RenderPicture* picture) {
    if (picture) --picture->useCount;
}
