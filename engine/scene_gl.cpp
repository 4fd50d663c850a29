// The GL side of scene loading: the buffer objects of every object (the last
// preparation step) and their release.
#include "scene.h"

#include "GL.h"

namespace {

// Returns a fresh buffer name even when data is null; that buffer then has no storage. The new
// buffer stays bound to target on return.
GLuint new_buffer(GLenum target, GLsizeiptrARB bytes, const void* data) {
  GLuint name = 0;
  GLGENBUFFERSARB(1, &name);
  GLBINDBUFFERARB(target, name);
  if (data) GLBUFFERDATAARB(target, bytes, data, GL_STATIC_DRAW_ARB);
  return name;
}

}  // namespace

// Overwrites the object's four buffer names without deleting old ones, so run FreeSceneBuffers
// before uploading again. The index i must lie within the object table.
void UploadSceneObject(_VNT_SCENE& scene, int32_t i) {
  _VNT_OBJECT& o = scene.objects[i];
  const GLsizeiptrARB nv = o.vertexcount > 0 ? o.vertexcount : 0;
  const GLsizeiptrARB nf = o.facecount > 0 ? o.facecount : 0;
  // An object that is never drawn may name no valid material: untextured.
  const bool textured = o.material >= 0 && o.material < scene.materialcount && scene.materials &&
                        scene.materials[o.material].textured;
  o.vertexbuffer = static_cast<int32_t>(
      new_buffer(GL_ARRAY_BUFFER_ARB, nv * 12, nv > 0 ? static_cast<const void*>(o.vertices) : nullptr));
  // A face is three 32-bit corner indices, 12 bytes, so 200 faces upload 2400 bytes.
  o.indexbuffer = static_cast<int32_t>(
      new_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB, nf * 12, nf > 0 ? static_cast<const void*>(o.faces) : nullptr));
  o.normalbuffer = static_cast<int32_t>(new_buffer(
      GL_ARRAY_BUFFER_ARB, nv * 12, o.hasnormals && nv > 0 ? static_cast<const void*>(o.normals) : nullptr));
  // Texture coordinates take 8 bytes per vertex and are sent only if the material is textured;
  // otherwise the name exists but stays empty.
  o.uvbuffer = static_cast<int32_t>(new_buffer(
      GL_ARRAY_BUFFER_ARB, nv * 8, o.hasuv && textured && nv > 0 ? static_cast<const void*>(o.uvs) : nullptr));
}

void UploadScene(_VNT_SCENE& scene) {
  for (int32_t i = 0; scene.objects && i < scene.objectcount; ++i) UploadSceneObject(scene, i);
}

void FreeSceneBuffers(_VNT_SCENE& scene) {
  for (int32_t i = 0; scene.objects && i < scene.objectcount; ++i) {
    _VNT_OBJECT& o = scene.objects[i];
    int32_t* names[4] = {&o.vertexbuffer, &o.indexbuffer, &o.normalbuffer, &o.uvbuffer};
    for (int32_t* n : names) {
      // Skips the delete for name 0 or an unresolved entry point; names are zeroed either way, so
      // a repeated call deletes nothing twice.
      if (*n && GLDELETEBUFFERSARB) {
        auto name = static_cast<GLuint>(*n);
        GLDELETEBUFFERSARB(1, &name);
      }
      *n = 0;
    }
  }
}
